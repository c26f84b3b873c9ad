// The user settings file: a profile (INI) file read and written by the rules of the
// Windows profile functions. Every read and write of every file goes through one
// process-wide lock, so concurrent writers never lose each other's entries.
#pragma once

#include <filesystem>
#include <string>

#include "common/status.h"

namespace velmora::files {

// The value of key in section (both matched without regard to letter case), with
// surrounding blanks and one pair of enclosing quotes removed and cut to 2047 UTF-16
// code units; fallback when the file, section or key is absent.
std::string ReadProfileString(const std::filesystem::path& file, const std::string& section,
                              const std::string& key, const std::string& fallback = {});

// Sets key in section to value, creating the file, the section and the key as needed
// (the file is replaced through a temporary file, so a failed write leaves it whole).
// Texts holding CR or LF, a section holding "]" and a key starting with "[" or holding
// "=" are refused (InvalidInput) before anything is touched; a failed write is the
// IoError "Unable to write to " + file. A new file is made owner-only (0600).
Status WriteProfileString(const std::filesystem::path& file, const std::string& section,
                          const std::string& key, const std::string& value);

}  // namespace velmora::files
