// Recursive removal of a folder that never follows symbolic links: a link inside the
// tree is removed as a link, the folder it points to is left alone.
#pragma once

#include <filesystem>

#include "common/status.h"

namespace velmora::files {

// Removes path and everything below it. A path that does not exist is no error; a
// path that is itself a symbolic link loses only the link. An IoError names the entry
// that could not be removed.
Status RemoveTree(const std::filesystem::path& path);

}  // namespace velmora::files
