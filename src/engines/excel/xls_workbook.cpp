#include "engines/excel/xls_workbook.h"

#include <cstring>
#include <utility>

#include "engines/excel/compound_file.h"
#include "engines/excel/excel_error.h"
#include "engines/excel/number_format.h"
#include "engines/excel/number_text.h"
#include "engines/excel/text_codec.h"

namespace velmora::excel {

namespace {

enum : uint16_t {
  kFormula = 0x0006,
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

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
double F64(const uint8_t* p) {
  uint64_t bits = U32(p) | (static_cast<uint64_t>(U32(p + 4)) << 32);
  double v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

double DecodeRk(uint32_t rk) {
  double v = 0;
  if (rk & 2) {
    v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  return (rk & 1) ? v / 100 : v;
}

const char* ErrorText(uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#GETTING_DATA";
    default: return "#ERR!";
  }
}

[[noreturn]] void Damaged(const std::string& why) { throw ExcelError("damaged .xls file: " + why); }

struct Record {
  uint16_t type = 0;
  const uint8_t* data = nullptr;
  size_t len = 0;
};

// Walks the records of a stream from an offset; every record lies inside the stream.
class RecordCursor {
 public:
  RecordCursor(const std::vector<uint8_t>& s, size_t pos) : s_(s), pos_(pos) {}
  bool Next(Record& r) {
    if (pos_ + 4 > s_.size()) return false;
    r.type = U16(s_.data() + pos_);
    r.len = U16(s_.data() + pos_ + 2);
    if (pos_ + 4 + r.len > s_.size()) Damaged("record runs past the end of the stream");
    r.data = s_.data() + pos_ + 4;
    pos_ += 4 + r.len;
    return true;
  }
  // The record that Next would give, without moving.
  bool Peek(Record& r) {
    size_t keep = pos_;
    bool ok = Next(r);
    pos_ = keep;
    return ok;
  }

 private:
  const std::vector<uint8_t>& s_;
  size_t pos_;
};

// Reads data that continues over CONTINUE records. Characters of a string split at a
// record boundary resume after a one-byte flag that says whether they are 8 or 16 bits.
class SegmentReader {
 public:
  void Add(const uint8_t* p, size_t n) { segs_.emplace_back(p, n); }
  bool AtEnd() {
    while (si_ < segs_.size() && off_ >= segs_[si_].second) {
      ++si_;
      off_ = 0;
    }
    return si_ >= segs_.size();
  }
  uint8_t U8() {
    if (AtEnd()) Damaged("string data cut short");
    return segs_[si_].first[off_++];
  }
  uint16_t U16v() {
    uint16_t a = U8();
    return static_cast<uint16_t>(a | (U8() << 8));
  }
  uint32_t U32v() {
    uint32_t a = U16v();
    return a | (static_cast<uint32_t>(U16v()) << 16);
  }
  void Skip(size_t n) {
    while (n > 0) {
      if (AtEnd()) Damaged("string data cut short");
      size_t k = std::min(n, segs_[si_].second - off_);
      off_ += k;
      n -= k;
    }
  }
  void Chars(size_t count, bool wide, std::string& out) {
    Utf16ToUtf8 conv(out);
    while (count > 0) {
      if (si_ >= segs_.size()) Damaged("string data cut short");
      if (off_ >= segs_[si_].second) {
        // The characters go on in the next record, after its flag byte.
        ++si_;
        off_ = 0;
        if (si_ >= segs_.size()) Damaged("string data cut short");
        if (segs_[si_].second == 0) continue;
        wide = (segs_[si_].first[off_++] & 1) != 0;
        continue;
      }
      const uint8_t* p = segs_[si_].first + off_;
      size_t avail = segs_[si_].second - off_;
      if (wide) {
        size_t k = std::min(count, avail / 2);
        if (k == 0) Damaged("character split across records");
        for (size_t i = 0; i < k; ++i) conv.Put(U16(p + 2 * i));
        off_ += 2 * k;
        count -= k;
      } else {
        size_t k = std::min(count, avail);
        for (size_t i = 0; i < k; ++i) conv.Put(p[i]);
        off_ += k;
        count -= k;
      }
    }
  }
  // A string with a 16-bit length: XLUnicodeString.
  void UnicodeString(std::string& out) {
    uint16_t cch = U16v();
    uint8_t flags = U8();
    Chars(cch, (flags & 1) != 0, out);
  }

 private:
  std::vector<std::pair<const uint8_t*, size_t>> segs_;
  size_t si_ = 0;
  size_t off_ = 0;
};

}  // namespace

XlsWorkbook::XlsWorkbook(const std::string& path) {
  CompoundFile cf(ReadWholeFile(path));
  auto s = cf.TakeStream("Workbook");
  if (!s) {
    if (cf.HasStream("Book")) throw ExcelError("workbooks of Excel 5.0/95 and older are not supported: " + path);
    if (cf.HasStream("EncryptedPackage")) throw ExcelError("the workbook is password protected: " + path);
    throw ExcelError("not an Excel workbook: " + path);
  }
  stream_ = std::move(*s);
  ReadGlobals();
}

void XlsWorkbook::ReadGlobals() {
  RecordCursor cur(stream_, 0);
  Record r;
  if (!cur.Next(r) || r.type != kBof || r.len < 4) Damaged("no workbook globals");
  if (U16(r.data) != 0x0600) throw ExcelError("workbooks of Excel 5.0/95 and older are not supported");
  NumberFormats formats;
  std::vector<uint16_t> xfFormat;
  std::vector<std::pair<std::string, size_t>> sheets;
  while (cur.Next(r) && r.type != kEof) {
    switch (r.type) {
      case kFilePass:
        throw ExcelError("the workbook is password protected");
      case kDateMode:
        if (r.len >= 2) date1904_ = U16(r.data) == 1;
        break;
      case kXf:
        if (r.len >= 4) xfFormat.push_back(U16(r.data + 2));
        break;
      case kFormat: {
        if (r.len < 5) break;
        SegmentReader sr;
        sr.Add(r.data + 2, r.len - 2);
        std::string code;
        sr.UnicodeString(code);
        formats.Add(U16(r.data), code);
        break;
      }
      case kBoundSheet: {
        if (r.len < 8) Damaged("short sheet record");
        const uint32_t pos = U32(r.data);
        const uint8_t kind = r.data[5];
        SegmentReader sr;
        sr.Add(r.data + 6, r.len - 6);
        std::string name;
        const uint8_t cch = sr.U8();
        const uint8_t flags = sr.U8();
        sr.Chars(cch, (flags & 1) != 0, name);
        if (kind == 0) sheets.emplace_back(std::move(name), pos);  // worksheets only
        break;
      }
      case kSst: {
        // A second table (only a damaged file has one) replaces the first: appending to
        // the text would move it and leave the first table's views dangling.
        sst_.clear();
        sstText_.clear();
        SegmentReader sr;
        sr.Add(r.data, r.len);
        Record c;
        while (cur.Peek(c) && c.type == kContinue) {
          cur.Next(c);
          sr.Add(c.data, c.len);
        }
        if (r.len < 8) Damaged("short shared string table");
        sr.Skip(4);
        const uint32_t unique = sr.U32v();
        std::vector<std::pair<size_t, size_t>> spans;
        spans.reserve(std::min<size_t>(unique, stream_.size() / 3 + 1));
        for (uint32_t i = 0; i < unique && !sr.AtEnd(); ++i) {
          const uint16_t cch = sr.U16v();
          const uint8_t flags = sr.U8();
          const uint16_t runs = (flags & 8) ? sr.U16v() : 0;
          const uint32_t ext = (flags & 4) ? sr.U32v() : 0;
          const size_t start = sstText_.size();
          sr.Chars(cch, (flags & 1) != 0, sstText_);
          spans.emplace_back(start, sstText_.size() - start);
          sr.Skip(size_t{runs} * 4);  // formatting runs
          sr.Skip(ext);               // phonetic data
        }
        sst_.reserve(spans.size());
        for (auto [off, len] : spans) sst_.emplace_back(sstText_.data() + off, len);
        break;
      }
      default:
        break;
    }
  }
  xfIsDate_.resize(xfFormat.size());
  for (size_t i = 0; i < xfFormat.size(); ++i) xfIsDate_[i] = formats.IsDate(xfFormat[i]) ? 1 : 0;
  for (auto& [name, pos] : sheets) {
    sheetNames_.push_back(std::move(name));
    sheetOffsets_.push_back(pos);
  }
}

size_t XlsWorkbook::EstimateCells(size_t index) const {
  if (index >= sheetOffsets_.size() || sheetOffsets_[index] >= stream_.size()) return 0;
  // The sheet runs to the next sheet's start (or the stream's end); a cell record takes
  // at least 6 bytes (a MULRK entry).
  size_t end = stream_.size();
  for (size_t off : sheetOffsets_)
    if (off > sheetOffsets_[index] && off < end) end = off;
  return (end - sheetOffsets_[index]) / 6;
}

void XlsWorkbook::ReadSheet(size_t index, CellSink& sink) const {
  if (index >= sheetOffsets_.size()) throw ExcelError("the workbook has no sheet at position " + std::to_string(index));
  const std::string& sheetName = sheetNames_[index];
  RecordCursor cur(stream_, sheetOffsets_[index]);
  Record r;
  if (!cur.Next(r) || r.type != kBof) Damaged("sheet " + sheetName + " not found in the stream");

  std::string scratch;
  Cell cell;
  auto base = [&](const uint8_t* p) {
    cell = Cell{};
    cell.row = U16(p);
    cell.col = U16(p + 2);
    const uint16_t xf = U16(p + 4);
    cell.dateFormat = xf < xfIsDate_.size() && xfIsDate_[xf];
  };
  auto emitNumber = [&](double v, CellKind kind) {
    cell.kind = kind;
    cell.number = v;
    scratch.clear();
    AppendNumberText(scratch, v);
    cell.text = scratch;
    sink.OnCell(cell);
  };
  auto emitText = [&](std::string_view text, CellKind kind, bool stable) {
    cell.kind = kind;
    cell.text = text;
    cell.textStable = stable;
    sink.OnCell(cell);
  };
  auto tooShort = [&]() { Damaged("short cell record in sheet " + sheetName); };

  bool pendingString = false;  // a FORMULA whose string result follows in a STRING record
  Cell pending;
  int nested = 0;  // embedded chart substreams
  while (cur.Next(r)) {
    if (nested > 0) {
      if (r.type == kBof) ++nested;
      else if (r.type == kEof) --nested;
      continue;
    }
    if (r.type == kEof) break;
    // Shared-formula, array and table records may stand between a FORMULA and its STRING.
    if (pendingString && r.type != kString && r.type != kShrFmla && r.type != kArray && r.type != kTable) {
      // The STRING record is missing: the cached result is unknown.
      pendingString = false;
      cell = pending;
      emitText({}, CellKind::FormulaString, false);
    }
    const uint8_t* p = r.data;
    switch (r.type) {
      case kBof:
        ++nested;
        break;
      case kNumber:
        if (r.len < 14) tooShort();
        base(p);
        emitNumber(F64(p + 6), CellKind::Number);
        break;
      case kRk:
        if (r.len < 10) tooShort();
        base(p);
        emitNumber(DecodeRk(U32(p + 6)), CellKind::Number);
        break;
      case kMulRk: {
        if (r.len < 6) tooShort();
        const uint16_t row = U16(p), first = U16(p + 2);
        const size_t n = (r.len - 6) / 6;
        for (size_t i = 0; i < n; ++i) {
          const uint8_t* it = p + 4 + 6 * i;
          cell = Cell{};
          cell.row = row;
          cell.col = first + static_cast<uint32_t>(i);
          const uint16_t xf = U16(it);
          cell.dateFormat = xf < xfIsDate_.size() && xfIsDate_[xf];
          emitNumber(DecodeRk(U32(it + 2)), CellKind::Number);
        }
        break;
      }
      case kLabelSst: {
        if (r.len < 10) tooShort();
        base(p);
        const uint32_t idx = U32(p + 6);
        if (idx >= sst_.size()) Damaged("shared string index out of range in sheet " + sheetName);
        emitText(sst_[idx], CellKind::String, true);
        break;
      }
      case kLabel:
      case kRString: {
        if (r.len < 9) tooShort();
        base(p);
        SegmentReader sr;
        sr.Add(p + 6, r.len - 6);
        scratch.clear();
        sr.UnicodeString(scratch);
        emitText(scratch, CellKind::String, false);
        break;
      }
      case kBoolErr: {
        if (r.len < 8) tooShort();
        base(p);
        if (p[7]) {
          emitText(ErrorText(p[6]), CellKind::Error, false);
        } else {
          cell.number = p[6] ? 1 : 0;
          emitText(p[6] ? "TRUE" : "FALSE", CellKind::Boolean, false);
        }
        break;
      }
      case kBlank:
        if (r.len < 6) tooShort();
        base(p);
        emitText({}, CellKind::Blank, false);
        break;
      case kMulBlank: {
        if (r.len < 6) tooShort();
        const uint16_t row = U16(p), first = U16(p + 2);
        const size_t n = (r.len - 6) / 2;
        for (size_t i = 0; i < n; ++i) {
          cell = Cell{};
          cell.row = row;
          cell.col = first + static_cast<uint32_t>(i);
          const uint16_t xf = U16(p + 4 + 2 * i);
          cell.dateFormat = xf < xfIsDate_.size() && xfIsDate_[xf];
          emitText({}, CellKind::Blank, false);
        }
        break;
      }
      case kFormula: {
        if (r.len < 20) tooShort();
        base(p);
        const uint8_t* v = p + 6;
        if (v[6] == 0xFF && v[7] == 0xFF) {
          switch (v[0]) {
            case 0:
              pending = cell;
              pendingString = true;
              break;
            case 1:
              cell.number = v[2] ? 1 : 0;
              emitText(v[2] ? "TRUE" : "FALSE", CellKind::FormulaBoolean, false);
              break;
            case 2:
              emitText(ErrorText(v[2]), CellKind::FormulaError, false);
              break;
            default:
              emitText({}, CellKind::FormulaString, false);
              break;
          }
        } else {
          emitNumber(F64(v), CellKind::FormulaNumber);
        }
        break;
      }
      case kString: {
        if (!pendingString) break;
        pendingString = false;
        SegmentReader sr;
        sr.Add(p, r.len);
        Record c;
        while (cur.Peek(c) && c.type == kContinue) {
          cur.Next(c);
          sr.Add(c.data, c.len);
        }
        scratch.clear();
        sr.UnicodeString(scratch);
        cell = pending;
        emitText(scratch, CellKind::FormulaString, false);
        break;
      }
      default:
        break;
    }
  }
  if (pendingString) {
    cell = pending;
    emitText({}, CellKind::FormulaString, false);
  }
}

}  // namespace velmora::excel
