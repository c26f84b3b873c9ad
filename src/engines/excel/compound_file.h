// Reader of the compound file container (the OLE2 structured storage an .xls lives in):
// the sector allocation tables, the directory and the mini stream, enough to take out one
// stream of the root storage. Every sector number and size is checked against the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::excel {

class CompoundFile {
 public:
  // Takes the whole file. Throws ExcelError when the header or tables are damaged.
  explicit CompoundFile(std::vector<uint8_t> file);

  // The bytes of the stream of that name in the root storage (names compared without
  // regard to ASCII letter case); no value when there is none. Throws ExcelError when the
  // stream's sectors are damaged.
  std::optional<std::vector<uint8_t>> ReadStream(std::string_view name) const;
  bool HasStream(std::string_view name) const;
  // As ReadStream, but when the stream's sectors lie in one piece it takes the file's own
  // buffer instead of copying (the object holds no file afterwards).
  std::optional<std::vector<uint8_t>> TakeStream(std::string_view name);

 private:
  struct Entry {
    std::string name;  // ASCII-folded UTF-8
    uint8_t type = 0;  // 1 storage, 2 stream, 5 root
    uint32_t left = 0, right = 0, child = 0;
    uint32_t start = 0;
    uint64_t size = 0;
  };
  // What the header says beyond the sizes kept in members.
  struct Header {
    uint32_t fat_sectors = 0;
    uint32_t first_dir = 0;
    uint32_t first_mini_fat = 0;
    uint32_t mini_fat_sectors = 0;
    uint32_t difat_sector = 0;
    uint32_t difat_count = 0;
  };
  // The construction's steps, in order; each throws ExcelError on damage.
  Header ReadHeader();  // also pads a short last sector
  void ReadAllocationTable(const Header& header);
  void ReadDirectory(uint32_t first_dir);
  Entry ReadEntry(const uint8_t* e) const;
  void ReadMiniStream(uint32_t first_mini_fat);

  std::vector<uint32_t> Chain(uint32_t start, const std::vector<uint32_t>& fat, size_t limit) const;
  const uint8_t* Sector(uint32_t id) const;
  const Entry* FindInRoot(std::string_view name) const;

  std::vector<uint8_t> file_;
  size_t sector_size_ = 512;
  size_t sector_count_ = 0;
  uint32_t mini_cutoff_ = 4096;
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> mini_fat_;
  std::vector<Entry> entries_;
  std::vector<uint8_t> mini_stream_;
};

// Reads a whole file; throws ExcelError when it cannot.
std::vector<uint8_t> ReadWholeFile(const std::string& path);

}  // namespace velmora::excel
