// Where Velmora reads its configuration and writes its run-time files. The program
// folder is used when the running user can write it (a copied build/app/ keeps
// everything in one place); an installed, read-only program folder sends the writes to
// the user's data folder instead, with the same relative layout ("user.config.ini",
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
// The folder run-time files go to: programDir when writable, else UserDataFolder()
// (created when missing). No trailing "/".
std::string WritableDataDir(const std::string& program_dir);
// The "app.config" to read: UserConfigFolder()/app.config when that file exists, else
// the program folder's.
std::string AppConfigPath(const std::string& program_dir);

}  // namespace velmora
