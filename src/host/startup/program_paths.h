// Where the program lives and where it works: the program folder (from /proc/self/exe,
// so a copied program folder works anywhere), the work root and the per-user folders.
#pragma once

#include <string>

#include "common/json_text.h"

namespace velmora {

// Absolute path of the running executable.
std::string ExecutablePath();
// Its folder, without a trailing slash.
std::string ProgramDir();
// The folder as a file URL without a trailing slash ("file:///opt/velmora").
std::string DirToFileUrl(const std::string& dir);
// "workDir" of the configuration when set, else $XDG_DATA_HOME/Brantwell/korvel.
std::string WorkRoot(const Json& config);

}  // namespace velmora
