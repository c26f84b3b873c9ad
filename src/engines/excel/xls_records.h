// The record layer of an .xls stream (BIFF2 to BIFF8): record numbers, little-endian
// fields, a cursor that walks records, and a reader for data that goes on over CONTINUE
// records. Everything here reads bytes the caller owns and keeps alive; a record that
// runs past its stream, or string data cut short, throws ExcelError ("damaged .xls file").
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::excel::biff {

enum : uint16_t {
  // BIFF2 cell records: a 3-byte cell attribute in place of the cell format index.
  kBlank2 = 0x0001,
  kInteger2 = 0x0002,
  kNumber2 = 0x0003,
  kLabel2 = 0x0004,
  kBoolErr2 = 0x0005,
  kString2 = 0x0007,
  kFormat2 = 0x001E,  // BIFF2-3: formats numbered by their order
  kXf2 = 0x0043,
  kXf3 = 0x0243,
  kXf4 = 0x0443,
  kBof2 = 0x0009,
  kBof3 = 0x0209,
  kBof4 = 0x0409,
  kCodePage = 0x0042,
  kFormula = 0x0006,
  kFormula3 = 0x0206,
  kFormula4 = 0x0406,  // also written into BIFF8 files by some programs
  kEof = 0x000A,
  kDateMode = 0x0022,
  kFilePass = 0x002F,
  kContinue = 0x003C,
  kBoundSheet = 0x0085,
  kMulRk = 0x00BD,
  kMulBlank = 0x00BE,
  kRString = 0x00D6,
  kXf = 0x00E0,
  kSst = 0x00FC,
  kLabelSst = 0x00FD,
  kBlank = 0x0201,
  kNumber = 0x0203,
  kLabel = 0x0204,
  kBoolErr = 0x0205,
  kString = 0x0207,
  kRk = 0x027E,
  kArray = 0x0221,
  kTable = 0x0236,
  kShrFmla = 0x04BC,
  kFormat = 0x041E,
  kBof = 0x0809,
};

// BOF sheet types.
constexpr uint16_t kWorksheet = 0x0010;
constexpr uint16_t kWorkbookGlobals4 = 0x0100;  // an Excel 4.0 workbook (BIFF4W)

inline bool IsBof(uint16_t type) { return type == kBof || type == kBof2 || type == kBof3 || type == kBof4; }

inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline double F64(const uint8_t* p) {
  uint64_t bits = U32(p) | (static_cast<uint64_t>(U32(p + 4)) << 32);
  double v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The number an RK value packs (a 30-bit integer or the high bits of a double, maybe / 100).
double DecodeRk(uint32_t rk);
// The text of a cell error code ("#DIV/0!", ...).
const char* ErrorText(uint8_t code);

[[noreturn]] void Damaged(const std::string& why);

// An 8-bit string as BIFF2-7 records hold it: its bytes, counted by a 1- or 2-byte length
// at p; nullopt when the record is too short for it.
std::optional<std::string_view> ByteString(const uint8_t* p, size_t avail, size_t length_bytes);

struct Record {
  uint16_t type = 0;
  const uint8_t* data = nullptr;
  size_t len = 0;
};

// Walks the records of a stream from an offset; every record lies inside the stream.
// The stream is not owned.
class RecordCursor {
 public:
  RecordCursor(const std::vector<uint8_t>& s, size_t pos) : s_(s), pos_(pos) {}
  bool Next(Record& r);
  // The record that Next would give, without moving.
  bool Peek(Record& r);

 private:
  const std::vector<uint8_t>& s_;
  size_t pos_;
};

// Reads data that continues over CONTINUE records. Characters of a string split at a
// record boundary resume after a one-byte flag that says whether they are 8 or 16 bits.
// The segments' bytes are not owned.
class SegmentReader {
 public:
  void Add(const uint8_t* p, size_t n) { segs_.emplace_back(p, n); }
  // The record's data and that of the CONTINUE records right after it, which the
  // cursor then passes.
  void AddContinued(const Record& r, RecordCursor& cur);
  bool AtEnd();
  uint8_t U8();
  uint16_t U16v();
  uint32_t U32v();
  void Skip(size_t n);
  // Appends `count` characters as UTF-8.
  void Chars(size_t count, bool wide, std::string& out);
  // A string with a 16-bit length: XLUnicodeString.
  void UnicodeString(std::string& out);

 private:
  std::vector<std::pair<const uint8_t*, size_t>> segs_;
  size_t si_ = 0;
  size_t off_ = 0;
};

}  // namespace velmora::excel::biff
