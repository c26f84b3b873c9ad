// Loading a text file the way the pages expect it: decoded to UTF-8 (see text_decode.h),
// its lines joined again with CR LF after every line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/status.h"

namespace velmora::files {

// The largest file LoadTextFile reads (256 MiB): its answer is held in memory several
// times over (bytes, decoded text, the lines joined, the JSON answer).
inline constexpr uint64_t kMaxTextFileBytes = uint64_t{256} << 20;

// Lines end at CR, LF or CR LF; every line, the last included, gets CR LF.
std::string JoinLinesCrLf(std::string_view text);

// Whole file bytes of a regular file of at most max_bytes (see common/regular_file.h).
// An IoError with a readable message on failure: a folder, a device, a FIFO or a
// socket, a larger file (also one that grows past max_bytes while it is read).
Result<std::string> ReadFileBytes(const std::filesystem::path& path, uint64_t max_bytes = UINT64_MAX);

// The file's text with CR LF line ends; empty text when the file does not exist. An
// IoError when it exists but cannot be read (not a regular file, no permission, more
// than kMaxTextFileBytes).
Result<std::string> LoadTextFile(const std::filesystem::path& path);

}  // namespace velmora::files
