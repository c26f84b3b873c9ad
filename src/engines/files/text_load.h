// Loading a text file the way the pages expect it: decoded to UTF-8 (see text_decode.h),
// its lines joined again with CR LF after every line.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::files {

// Lines end at CR, LF or CR LF; every line, the last included, gets CR LF.
std::string JoinLinesCrLf(std::string_view text);

// Whole file bytes. Throws std::runtime_error with a readable message on failure.
std::string ReadFileBytes(const std::filesystem::path& path);

// The file's text with CR LF line ends; empty text when the file does not exist.
// Throws std::runtime_error when it exists but cannot be read (a folder, no permission).
std::string LoadTextFile(const std::filesystem::path& path);

}  // namespace velmora::files
