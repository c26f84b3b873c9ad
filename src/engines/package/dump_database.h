// Naming and placing one standard package under a dumps folder, then writing it.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/status.h"
#include "engines/package/standard_package.h"

namespace velmora::package {

// 32 lowercase hexadecimal digits of a new random (version 4) GUID.
std::string NewGuidHex();

// Whether an account text may form part of a package name: it must stay inside the dumps
// folder and hold no character that Windows forbids in file names. "\" and "/" separate
// nested folders; "." and ".." parts and a trailing separator are refused (the last would
// put the zip inside its own package folder).
bool IsSafeAccountText(std::string_view account_utf8);

// Writes the package <dumps_dir>/<guid>_<account>/ and its zip <dumps_dir>/<guid>_<account>.zip
// from db, 500 records per numbered file. Returns the zip path, or the failure:
// InvalidInput for no database or an unsafe account text, IoError when a file cannot be
// written (a partial folder may stay behind). progress (optional) is told how far the
// package is and may stop it: a stopped package (Canceled) leaves nothing behind (its
// folder is removed, no zip is written).
Result<std::filesystem::path> DumpDatabase(sqlite3* db, std::string_view account_utf8,
                                           const std::filesystem::path& dumps_dir,
                                           const StandardPackage::Progress& progress = {});

}  // namespace velmora::package
