// StandardPackage writes one standard package from an intermediate SQLite database: the
// nine record groups as JSON files (numbered groups in files of max_row_each_file_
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

#include "common/status.h"
#include "engines/package/json_file.h"

namespace velmora::package {

class StandardPackage {
 public:
  struct IndexEntry {
    std::string file_path;  // "/title/1.json"
    long long record_count;
  };

  StandardPackage(sqlite3* db, std::filesystem::path path, std::filesystem::path filename,
                  int max_row_each_file);

  // Called on the writing thread with the group being written, the files and the
  // records written so far: at every 500th record, after each file and before the zip.
  // False stops the package: Package() then returns Canceled.
  using Progress = std::function<bool(std::string_view group, long long files, long long records)>;
  void SetProgress(Progress progress) { progress_ = std::move(progress); }

  // Writes the package folder and the zip. An IoError on any file failure (what was
  // written stays), Canceled when the progress function stopped it.
  Status Package();

  const std::vector<IndexEntry>& Index() const { return json_index_; }

 private:
  enum class Extra { kNone, kBalance, kExtValue };
  class RowWriter;

  // Package's work; throws PackageError (PackageCancelled when stopped).
  void WriteAll();
  void WriteSingleFile(const char* sql, const char* file_name);
  void WriteBatchedFiles(const char* sql, const char* folder, Extra extra, const char* lookup_sql);
  void WriteIndex();
  void CloseFile(JsonFile& file, std::string relative, long long count);
  void Report(std::string_view group);
  void Record(std::string_view group) {
    if (++records_ % kReportEvery == 0) Report(group);
  }
  static constexpr long long kReportEvery = 500;

  sqlite3* db_;
  std::filesystem::path path_;
  std::filesystem::path filename_;
  int max_row_each_file_;
  std::vector<IndexEntry> json_index_;
  std::vector<std::string> written_;  // relative paths of the files written, in order
  Progress progress_;
  long long records_ = 0;
};

}  // namespace velmora::package
