// Settings files: the input is split at the first three NUL bytes into the file's bytes,
// a section, a key and a value. Reads the key, writes the value, reads it back.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "engines/files/profile_ini.h"

namespace fs = std::filesystem;

namespace {

// Texts the profile format keeps exactly: no blanks or quotes at the ends, no brackets,
// "=", ";" or line breaks, short enough not to be cut.
bool Plain(std::string_view s) {
  if (s.empty() || s.size() > 200) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path file =
      fs::temp_directory_path() / ("velmora_fuzz_ini_" + std::to_string(getpid()) + ".ini");
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  auto next = [&rest]() {
    const size_t nul = rest.find('\0');
    std::string_view part = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view{} : rest.substr(nul + 1);
    return std::string(part);
  };
  const std::string bytes = next();
  const std::string section = next();
  const std::string key = next();
  const std::string value = next();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  (void)velmora::files::ReadProfileString(file, section, key, "fallback");
  try {
    velmora::files::WriteProfileString(file, section, key, value);
  } catch (const velmora::files::IniError&) {
    return 0;
  }
  const std::string back = velmora::files::ReadProfileString(file, section, key, "\x01");
  if (Plain(section) && Plain(key) && Plain(value) && back != value) std::abort();
  return 0;
}
