// Read-only access to the parts of a zip package (an .xlsx file) through libzip.
// ZipArchive owns the zip_t; a ZipEntryReader owns one open entry and must not outlive
// the archive it came from.
#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::excel {

class ZipEntryReader {
 public:
  // Reads up to n inflated bytes; 0 at the end. Throws ExcelError on a damaged entry.
  size_t Read(char* buf, size_t n);

 private:
  friend class ZipArchive;
  struct Close {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
  };
  ZipEntryReader(zip_file_t* f, std::string name) : file_(f), name_(std::move(name)) {}
  std::unique_ptr<zip_file_t, Close> file_;
  std::string name_;
};

class ZipArchive {
 public:
  // Throws ExcelError when the file cannot be opened as a zip archive.
  explicit ZipArchive(const std::string& path);

  // Part names are compared without regard to letter case; a leading "/" is ignored.
  bool Has(std::string_view name) const;
  // Throws ExcelError when the part is missing.
  ZipEntryReader Open(std::string_view name) const;
  // The inflated size the archive states for a part (0 when missing).
  uint64_t StatedSize(std::string_view name) const;
  // The whole inflated part; throws ExcelError when missing, damaged or above `limit`.
  std::string ReadAll(std::string_view name, size_t limit) const;

 private:
  struct Close {
    void operator()(zip_t* z) const { zip_discard(z); }
  };
  zip_int64_t Locate(std::string_view name) const;
  std::unique_ptr<zip_t, Close> zip_;
};

}  // namespace velmora::excel
