// TStandardPackage writes one standard package from an intermediate SQLite database: the
// nine record groups as JSON files (numbered groups in files of fmax_row_each_file
// records), index.json, and a zip of them. Rows are streamed straight from SQLite into
// the files, so memory stays bounded by a write buffer whatever the size of a table.
// The connection is borrowed: only read, never closed.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/package/json_file.h"

namespace velmora {

class TStandardPackage {
 public:
  struct IndexEntry {
    std::string filePath;  // "/title/1.json"
    long long recordCount;
  };

  TStandardPackage(sqlite3* db, std::filesystem::path path, std::filesystem::path filename,
                   int max_row_each_file);

  // Called on the writing thread with the group being written, the files and the
  // records written so far: at every 500th record, after each file and before the zip.
  // False stops the package: package() then throws PackageCancelled.
  using Progress = std::function<bool(std::string_view group, long long files, long long records)>;
  void SetProgress(Progress progress) { fprogress = std::move(progress); }

  // Writes the package folder and the zip. Throws PackageError on any file failure.
  void package();

  const std::vector<IndexEntry>& Index() const { return fJsonIndex; }

 private:
  enum class Extra { None, Balance, ExtValue };
  class RowWriter;

  void WriteSingleFile(const char* sql, const char* file_name);
  void WriteBatchedFiles(const char* sql, const char* folder, Extra extra, const char* lookup_sql);
  void WriteIndex();
  void CloseFile(JsonFile& file, std::string relative, long long count);
  void Report(std::string_view group);
  void Record(std::string_view group) {
    if (++frecords % kReportEvery == 0) Report(group);
  }
  static constexpr long long kReportEvery = 500;

  sqlite3* fdb;
  std::filesystem::path fpath;
  std::filesystem::path ffilename;
  int fmax_row_each_file;
  std::vector<IndexEntry> fJsonIndex;
  std::vector<std::string> fwritten;  // relative paths of the files written, in order
  Progress fprogress;
  long long frecords = 0;
};

// The package was stopped through its progress function.
class PackageCancelled : public PackageError {
 public:
  PackageCancelled() : PackageError("the package was cancelled") {}
};

}  // namespace velmora
