// Where Velmora reads its configuration and writes its run-time files. A copied
// program folder (build/app/) that its user may write keeps everything in one place; an
// installed one is never written, for root as for anyone, and sends the writes to the
// user's data folder instead, with the same relative layout ("user.config.ini",
// "dumps/"). Plain functions of the environment; they own nothing.
#pragma once

#include <string>

namespace velmora {

// $XDG_DATA_HOME/Velmora, else ~/.local/share/Velmora (a relative XDG value is ignored).
std::string UserDataFolder();
// $XDG_CACHE_HOME/Velmora, else ~/.cache/Velmora.
std::string UserCacheFolder();
// $XDG_CONFIG_HOME/Velmora, else ~/.config/Velmora.
std::string UserConfigFolder();
// True when run-time files must not go into program_dir: a folder under /opt/ or /usr/
// (where packages install) always; elsewhere when its permission bits deny the running
// user writing (decided from the bits alone: root's licence to write anywhere counts
// for nothing), when it lies on a read-only mount, or when it does not exist.
bool ProgramFolderIsReadOnly(const std::string& program_dir);
// The folder run-time files go to: program_dir unless ProgramFolderIsReadOnly, else
// UserDataFolder() (created when missing). No trailing "/".
std::string WritableDataDir(const std::string& program_dir);
// The "app.config" to read: UserConfigFolder()/app.config when that file exists, else
// the program folder's.
std::string AppConfigPath(const std::string& program_dir);

}  // namespace velmora
