#include "engines/excel/compound_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/regular_file.h"
#include "engines/excel/excel_error.h"
#include "engines/excel/text_codec.h"

namespace velmora::excel {

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kNoStream = 0xFFFFFFFF;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t U64(const uint8_t* p) { return U32(p) | (static_cast<uint64_t>(U32(p + 4)) << 32); }

[[noreturn]] void Damaged(const char* why) { throw ExcelError(std::string("damaged .xls file: ") + why); }

std::string FoldAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  RegularFile file = OpenRegularFile(path);
  if (file.fd.get() < 0) throw ExcelError("cannot open workbook " + path + ": " + file.why);
  std::vector<uint8_t> data;
  data.reserve(static_cast<size_t>(file.size) + 4096);  // room to pad the last sector without a copy
  data.resize(static_cast<size_t>(file.size));
  size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(file.fd.get(), data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ExcelError("cannot read workbook " + path + ": " + std::strerror(errno));
    if (n == 0) break;  // shrunk while it was read: what is there is read as damaged
    got += static_cast<size_t>(n);
  }
  data.resize(got);
  return data;
}

const uint8_t* CompoundFile::Sector(uint32_t id) const {
  if (id >= sector_count_) Damaged("sector number out of range");
  return file_.data() + (static_cast<size_t>(id) + 1) * sector_size_;
}

std::vector<uint32_t> CompoundFile::Chain(uint32_t start, const std::vector<uint32_t>& fat,
                                          size_t limit) const {
  std::vector<uint32_t> out;
  uint32_t id = start;
  while (id != kEndOfChain) {
    if (id >= fat.size() || out.size() >= fat.size() || out.size() >= limit) Damaged("broken sector chain");
    out.push_back(id);
    id = fat[id];
  }
  return out;
}

CompoundFile::CompoundFile(std::vector<uint8_t> file) : file_(std::move(file)) {
  const Header header = ReadHeader();
  ReadAllocationTable(header);
  ReadDirectory(header.first_dir);
  if (header.mini_fat_sectors > 0 && header.first_mini_fat != kEndOfChain)
    ReadMiniStream(header.first_mini_fat);
}

CompoundFile::Header CompoundFile::ReadHeader() {
  if (file_.size() < 512) Damaged("too short");
  const uint8_t* h = file_.data();  // re-taken after padding
  static const uint8_t kSig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (std::memcmp(h, kSig, 8) != 0) Damaged("not a compound file");
  const uint16_t shift = U16(h + 0x1E);
  if (shift != 9 && shift != 12) Damaged("unsupported sector size");
  sector_size_ = size_t{1} << shift;
  if (U16(h + 0x20) != 6) Damaged("unsupported mini sector size");
  if (file_.size() < sector_size_) Damaged("too short");
  // Some writers leave the last sector short: pad it so every sector is whole.
  if (file_.size() % sector_size_) file_.resize(file_.size() + sector_size_ - file_.size() % sector_size_, 0);
  h = file_.data();
  sector_count_ = file_.size() / sector_size_ - 1;
  Header header;
  header.fat_sectors = U32(h + 0x2C);
  header.first_dir = U32(h + 0x30);
  mini_cutoff_ = U32(h + 0x38);
  header.first_mini_fat = U32(h + 0x3C);
  header.mini_fat_sectors = U32(h + 0x40);
  header.difat_sector = U32(h + 0x44);
  header.difat_count = U32(h + 0x48);
  if (header.fat_sectors > sector_count_) Damaged("allocation table larger than the file");
  return header;
}

void CompoundFile::ReadAllocationTable(const Header& header) {
  // The sector numbers of the allocation table: 109 in the header, the rest in a chain.
  const uint8_t* h = file_.data();
  std::vector<uint32_t> fat_ids;
  for (int i = 0; i < 109 && fat_ids.size() < header.fat_sectors; ++i)
    fat_ids.push_back(U32(h + 0x4C + 4 * i));
  const size_t per_sector = sector_size_ / 4;
  uint32_t difat_sector = header.difat_sector;
  for (uint32_t n = 0; fat_ids.size() < header.fat_sectors; ++n) {
    if (n >= header.difat_count || n > sector_count_ || difat_sector == kEndOfChain || difat_sector == kFree)
      Damaged("allocation table index incomplete");
    const uint8_t* s = Sector(difat_sector);
    for (size_t i = 0; i + 1 < per_sector && fat_ids.size() < header.fat_sectors; ++i)
      fat_ids.push_back(U32(s + 4 * i));
    difat_sector = U32(s + 4 * (per_sector - 1));
  }
  fat_.reserve(fat_ids.size() * per_sector);
  for (uint32_t id : fat_ids) {
    const uint8_t* s = Sector(id);
    for (size_t i = 0; i < per_sector; ++i) fat_.push_back(U32(s + 4 * i));
  }
}

void CompoundFile::ReadDirectory(uint32_t first_dir) {
  for (uint32_t id : Chain(first_dir, fat_, sector_count_)) {
    const uint8_t* s = Sector(id);
    for (size_t off = 0; off + 128 <= sector_size_; off += 128) entries_.push_back(ReadEntry(s + off));
  }
  if (entries_.empty() || entries_[0].type != 5) Damaged("no root entry");
}

CompoundFile::Entry CompoundFile::ReadEntry(const uint8_t* e) const {
  Entry entry;
  const uint16_t name_bytes = U16(e + 0x40);
  std::string name;
  Utf16ToUtf8 conv(name);
  for (size_t i = 0; i + 1 < name_bytes && i < 64; i += 2) {
    uint16_t u = U16(e + i);
    if (u == 0) break;
    conv.Put(u);
  }
  conv.Flush();
  entry.name = FoldAscii(name);
  entry.type = e[0x42];
  entry.left = U32(e + 0x44);
  entry.right = U32(e + 0x48);
  entry.child = U32(e + 0x4C);
  entry.start = U32(e + 0x74);
  entry.size = sector_size_ == 512 ? U32(e + 0x78) : U64(e + 0x78);
  return entry;
}

void CompoundFile::ReadMiniStream(uint32_t first_mini_fat) {
  // The mini stream is held by the root entry; its allocation table has its own chain.
  const size_t per_sector = sector_size_ / 4;
  for (uint32_t id : Chain(first_mini_fat, fat_, sector_count_)) {
    const uint8_t* s = Sector(id);
    for (size_t i = 0; i < per_sector; ++i) mini_fat_.push_back(U32(s + 4 * i));
  }
  const Entry& root = entries_[0];
  if (root.size > file_.size()) Damaged("mini stream larger than the file");
  if (root.size > 0) {
    for (uint32_t id : Chain(root.start, fat_, sector_count_)) {
      const uint8_t* s = Sector(id);
      mini_stream_.insert(mini_stream_.end(), s, s + sector_size_);
    }
    if (mini_stream_.size() > root.size) mini_stream_.resize(static_cast<size_t>(root.size));
  }
}

const CompoundFile::Entry* CompoundFile::FindInRoot(std::string_view name) const {
  if (entries_.empty()) return nullptr;
  const std::string want = FoldAscii(name);
  // Walk the root storage's tree of children (left/right siblings) without recursion.
  std::vector<uint32_t> stack{entries_[0].child};
  std::vector<bool> seen(entries_.size(), false);
  while (!stack.empty()) {
    uint32_t id = stack.back();
    stack.pop_back();
    if (id == kNoStream || id >= entries_.size() || seen[id]) continue;
    seen[id] = true;
    const Entry& e = entries_[id];
    if (e.type == 2 && e.name == want) return &e;
    stack.push_back(e.left);
    stack.push_back(e.right);
  }
  return nullptr;
}

bool CompoundFile::HasStream(std::string_view name) const { return FindInRoot(name) != nullptr; }

std::optional<std::vector<uint8_t>> CompoundFile::TakeStream(std::string_view name) {
  const Entry* e = FindInRoot(name);
  if (!e || e->size < mini_cutoff_ || e->size > file_.size()) return ReadStream(name);
  const auto size = static_cast<size_t>(e->size);
  const std::vector<uint32_t> chain = Chain(e->start, fat_, size / sector_size_ + 1);
  bool contiguous = chain.size() * sector_size_ >= size;
  for (size_t i = 1; contiguous && i < chain.size(); ++i) contiguous = chain[i] == chain[i - 1] + 1;
  if (!contiguous || chain.empty()) return ReadStream(name);
  const size_t offset = (static_cast<size_t>(chain[0]) + 1) * sector_size_;
  if (offset + size > file_.size()) Damaged("stream runs past the end of the file");
  std::vector<uint8_t> out = std::move(file_);
  file_.clear();
  entries_.clear();
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(offset));
  out.resize(size);
  return out;
}

std::optional<std::vector<uint8_t>> CompoundFile::ReadStream(std::string_view name) const {
  const Entry* e = FindInRoot(name);
  if (!e) return std::nullopt;
  if (e->size > file_.size()) Damaged("stream larger than the file");
  const auto size = static_cast<size_t>(e->size);
  std::vector<uint8_t> out;
  out.reserve(size);
  if (e->size < mini_cutoff_) {
    constexpr size_t kMini = 64;
    for (uint32_t id : Chain(e->start, mini_fat_, size / kMini + 1)) {
      size_t off = static_cast<size_t>(id) * kMini;
      if (off + kMini > mini_stream_.size()) Damaged("mini sector out of range");
      out.insert(out.end(), mini_stream_.begin() + static_cast<std::ptrdiff_t>(off),
                 mini_stream_.begin() + static_cast<std::ptrdiff_t>(off + kMini));
    }
  } else {
    for (uint32_t id : Chain(e->start, fat_, size / sector_size_ + 1)) {
      const uint8_t* s = Sector(id);
      out.insert(out.end(), s, s + sector_size_);
    }
  }
  if (out.size() < size) Damaged("stream shorter than its size");
  out.resize(size);
  return out;
}

}  // namespace velmora::excel
