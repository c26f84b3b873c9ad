// Zips files of a folder into one archive, each entry under its path relative to the folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/status.h"

namespace velmora::package {

// Writes zip_path (which must not exist yet) holding folder/rel for every rel, stored
// under rel ("/"-separated, no leading "/"). An IoError on failure; a failed archive is
// not left behind.
Status ZipFiles(const std::filesystem::path& zip_path, const std::filesystem::path& folder,
                const std::vector<std::string>& relative_paths);

}  // namespace velmora::package
