// Zip bytes extracted into a scratch folder. Whatever the archive holds, nothing may be
// written outside the zip work folder and no symbolic link may appear.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engines/files/zip_extractor.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Base() {
  static const fs::path base = [] {
    fs::path p = fs::temp_directory_path() / ("velmora_fuzz_zip_" + std::to_string(getpid()));
    fs::remove_all(p);
    fs::create_directories(p / "outside");
    return p;
  }();
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path base = Base();
  const fs::path root = base / "work" / "zip";
  const fs::path archive = base / "in.zip";
  fs::remove_all(base / "work");
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    velmora::files::ZipExtractor(root).Extract(archive);
  } catch (const velmora::files::ZipError&) {
  }
  // Only the archive, the empty "outside" folder and the work folder may exist.
  for (const auto& entry : fs::directory_iterator(base)) {
    const auto name = entry.path().filename();
    if (name != "in.zip" && name != "outside" && name != "work") std::abort();
  }
  if (!fs::is_empty(base / "outside")) std::abort();
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(base / "work", ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_symlink()) std::abort();
    const auto rel = it->path().lexically_relative(root);
    if (it->path() != root.parent_path() && (rel.empty() || *rel.begin() == "..")) std::abort();
  }
  return 0;
}
