// The file list of a folder as the pages read it: names joined by ",".
#pragma once

#include <string>

#include "common/status.h"

namespace velmora::files {

// path ending in "/": the entries of that folder; otherwise the entries of its parent
// whose names begin with the last segment. "." and ".." are left out, and so is every
// plain folder (not hidden, owner-writable, not a link); files, links and hidden or
// read-only folders are listed. Names are sorted by their bytes and joined by ",".
// A folder that does not exist gives empty text; one that cannot be read an IoError.
Result<std::string> FileList(const std::string& path);

}  // namespace velmora::files
