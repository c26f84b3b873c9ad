// What a zip archive and a folder hold, as maps from each file's path (relative,
// '/'-separated) to its bytes: what a test compares a package or a dump with. The test
// links libzip.
#pragma once

#include <zip.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "support/temp_folder.h"

namespace velmora::testing {

using FileContents = std::map<std::string, std::string>;

// Every entry of the archive; nothing when it cannot be opened.
inline FileContents ZipEntries(const std::filesystem::path& zip_path) {
  FileContents out;
  int err = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(zip_path.c_str(), ZIP_RDONLY, &err),
                                                         &zip_discard);
  if (!archive) return out;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_index(archive.get(), index, 0, &st);
    std::string data(st.size, '\0');
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(archive.get(), index, 0),
                                                            &zip_fclose);
    if (file) zip_fread(file.get(), data.data(), st.size);
    out[st.name] = std::move(data);
  }
  return out;
}

// Every file under folder, at any depth.
inline FileContents FolderFiles(const std::filesystem::path& folder) {
  FileContents out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      out[std::filesystem::relative(entry.path(), folder).generic_string()] = ReadFile(entry.path());
  return out;
}

}  // namespace velmora::testing
