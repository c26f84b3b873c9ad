// Zips files of a folder into one archive, each entry under its path relative to the folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::package {

// Writes zip_path (which must not exist yet) holding folder/rel for every rel, stored
// under rel ("/"-separated, no leading "/"). Throws PackageError on failure; a failed
// archive is not left behind.
void ZipFiles(const std::filesystem::path& zip_path, const std::filesystem::path& folder,
              const std::vector<std::string>& relative_paths);

}  // namespace velmora::package
