#include "engines/excel/xls_workbook.h"

#include <cstring>
#include <optional>
#include <utility>

#include "engines/excel/compound_file.h"
#include "engines/excel/excel_error.h"
#include "engines/excel/number_format.h"
#include "engines/excel/number_text.h"
#include "engines/excel/text_codec.h"

namespace velmora::excel {

namespace {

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

bool IsBof(uint16_t type) { return type == kBof || type == kBof2 || type == kBof3 || type == kBof4; }

// BOF sheet types.
constexpr uint16_t kWorksheet = 0x0010;
constexpr uint16_t kWorkbookGlobals4 = 0x0100;  // an Excel 4.0 workbook (BIFF4W)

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
  // The record's data and that of the CONTINUE records right after it, which the
  // cursor then passes.
  void AddContinued(const Record& r, RecordCursor& cur) {
    Add(r.data, r.len);
    Record c;
    while (cur.Peek(c) && c.type == kContinue) {
      cur.Next(c);
      Add(c.data, c.len);
    }
  }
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

// The base name of a path without its extension: a BIFF2-4 worksheet's sheet name.
std::string SheetNameOfFile(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// An 8-bit string as BIFF2-7 records hold it: its bytes, counted by a 1- or 2-byte length
// at p; nullopt when the record is too short for it.
std::optional<std::string_view> ByteString(const uint8_t* p, size_t avail, size_t lengthBytes) {
  if (avail < lengthBytes) return std::nullopt;
  const size_t n = lengthBytes == 1 ? p[0] : U16(p);
  if (avail - lengthBytes < n) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(p + lengthBytes), n);
}

}  // namespace

XlsWorkbook::~XlsWorkbook() = default;

bool XlsWorkbook::IsBareBiff(const unsigned char* head) {
  const uint16_t type = U16(head), len = U16(head + 2);
  return (type == kBof2 && len == 4) || ((type == kBof3 || type == kBof4) && len == 6);
}

XlsWorkbook::XlsWorkbook(const std::string& path, const WorkbookOptions& options) {
  std::vector<uint8_t> file = ReadWholeFile(path);
  if (file.size() >= 4 && IsBareBiff(file.data())) {
    stream_ = std::move(file);  // BIFF2-4: the file is the record stream itself
  } else {
    CompoundFile cf(std::move(file));
    auto s = cf.TakeStream("Workbook");
    if (!s) s = cf.TakeStream("Book");  // Excel 5.0 and 95
    if (!s) {
      if (cf.HasStream("EncryptedPackage")) throw ExcelError("the workbook is password protected: " + path);
      throw ExcelError("not an Excel workbook: " + path);
    }
    stream_ = std::move(*s);
  }
  ReadGlobals(path, options);
}

void XlsWorkbook::AppendBytes(std::string& out, const uint8_t* p, size_t n) const {
  codePage_->Append(out, std::string_view(reinterpret_cast<const char*>(p), n));
}

void XlsWorkbook::ReadGlobals(const std::string& path, const WorkbookOptions& options) {
  RecordCursor cur(stream_, 0);
  Record r;
  if (!cur.Next(r) || !IsBof(r.type) || r.len < 4) Damaged("no workbook globals");
  const uint16_t version = U16(r.data), sheetType = U16(r.data + 2);
  switch (r.type) {
    case kBof:
      if (version == 0x0600) biff_ = 8;
      else if (version == 0x0500) biff_ = 5;
      else throw ExcelError("unknown Excel file version " + std::to_string(version) + ": " + path);
      break;
    case kBof4: biff_ = 4; break;
    case kBof3: biff_ = 3; break;
    default: biff_ = 2; break;
  }
  if (biff_ <= 4) {
    if (sheetType == kWorkbookGlobals4)
      throw ExcelError("Excel 4.0 workbooks of several sheets are not supported; save each sheet as an Excel 4.0 "
                       "worksheet, or the workbook in a newer Excel format: " + path);
    if (sheetType != kWorksheet) throw ExcelError("not an Excel worksheet (a chart or macro sheet): " + path);
  }

  NumberFormats formats;
  std::vector<uint16_t> xfFormat;
  std::vector<std::pair<uint32_t, std::string>> formatCodes;  // 8-bit: decoded once the code page is known
  std::vector<std::pair<std::string, size_t>> sheets;
  uint32_t codePage = 0;
  uint32_t formatOrder = 0;  // BIFF2-4 number formats by their order
  const uint16_t formatRecord = biff_ <= 3 ? kFormat2 : kFormat;
  // Only the globals substream; BIFF2-4 hold one substream, globals and cells mixed.
  while (cur.Next(r) && r.type != kEof) {
    const uint8_t* p = r.data;
    // A damaged record that describes no cell costs only what it describes: a format or
    // a cell format read as General, a code page as the configured one.
    if (r.type == formatRecord) {
      const size_t skip = biff_ <= 3 ? 0 : 2;
      const uint32_t id = biff_ <= 4 ? formatOrder++ : (r.len >= 2 ? U16(p) : UINT32_MAX);
      if (id == UINT32_MAX) continue;
      if (biff_ == 8) {
        try {
          if (r.len < 5) throw ExcelError("short format record");
          SegmentReader sr;
          sr.Add(p + 2, r.len - 2);
          std::string code;
          sr.UnicodeString(code);
          formats.Add(id, code);
        } catch (const ExcelError&) {
          formats.Add(id, "General");
        }
      } else if (auto code = r.len >= skip ? ByteString(p + skip, r.len - skip, 1) : std::nullopt) {
        formatCodes.emplace_back(id, std::string(*code));
      } else {
        formats.Add(id, "General");
      }
      continue;
    }
    switch (r.type) {
      case kFilePass:
        throw ExcelError("the workbook is password protected");
      case kDateMode:
        if (r.len >= 2) date1904_ = U16(p) == 1;
        break;
      case kCodePage:
        if (r.len >= 2) codePage = U16(p);
        break;
      case kXf:  // BIFF5-8
        xfFormat.push_back(r.len >= 4 ? U16(p + 2) : 0);
        break;
      case kXf3:
      case kXf4:
        xfFormat.push_back(r.len >= 2 ? p[1] : 0);
        break;
      case kBoundSheet: {
        if (biff_ < 5) break;
        if (r.len < 8) Damaged("short sheet record");
        const uint32_t pos = U32(p);
        const uint8_t kind = p[5];
        std::string name;
        if (biff_ == 8) {
          SegmentReader sr;
          sr.Add(p + 6, r.len - 6);
          const uint8_t cch = sr.U8();
          const uint8_t flags = sr.U8();
          sr.Chars(cch, (flags & 1) != 0, name);
        } else {
          auto raw = ByteString(p + 6, r.len - 6, 1);
          if (!raw) Damaged("short sheet record");
          name = *raw;  // decoded below
        }
        if (kind == 0) sheets.emplace_back(std::move(name), pos);  // worksheets only
        break;
      }
      case kSst: {
        if (biff_ != 8) break;
        // A second table (only a damaged file has one) replaces the first: appending to
        // the text would move it and leave the first table's views dangling.
        sst_.clear();
        sstText_.clear();
        SegmentReader sr;
        sr.AddContinued(r, cur);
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

  if (biff_ < 8) {
    // 1200 (UTF-16) belongs to BIFF8 only; a code page the system cannot decode reads as
    // if the workbook named none.
    if (codePage == 0 || codePage == 1200 || !CodePage::Known(codePage)) codePage = options.fallbackCodePage;
    codePage_ = std::make_unique<CodePage>(codePage);
    for (auto& [id, raw] : formatCodes) {
      std::string code;
      codePage_->Append(code, raw);
      formats.Add(id, code);
    }
    for (auto& sheet : sheets) {
      std::string name;
      codePage_->Append(name, sheet.first);
      sheet.first = std::move(name);
    }
  }
  if (biff_ == 2) {
    // BIFF2 cells name their number format themselves (6 bits).
    xfIsDate_.resize(64);
    for (uint32_t i = 0; i < 64; ++i) xfIsDate_[i] = formats.IsDate(i) ? 1 : 0;
  } else {
    xfIsDate_.resize(xfFormat.size());
    for (size_t i = 0; i < xfFormat.size(); ++i) xfIsDate_[i] = formats.IsDate(xfFormat[i]) ? 1 : 0;
  }
  if (biff_ <= 4) sheets.emplace_back(SheetNameOfFile(path), 0);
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
  if (!cur.Next(r) || !IsBof(r.type)) Damaged("sheet " + sheetName + " not found in the stream");

  std::string scratch;
  Cell cell;
  // Where a cell record's value starts: after row, column and the cell format index, or
  // BIFF2's 3-byte cell attribute (whose second byte holds the number format).
  size_t at = 6;
  auto base = [&](const uint8_t* p) {
    cell = Cell{};
    cell.row = U16(p);
    cell.col = U16(p + 2);
    const uint16_t xf = at == 7 ? (p[5] & 0x3F) : U16(p + 4);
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
  // A BIFF2-7 label: its 8-bit string (1-byte length in BIFF2, else 2) at p.
  auto byteLabel = [&](const uint8_t* p, size_t avail, std::string& out) {
    auto raw = ByteString(p, avail, at == 7 ? 1 : 2);
    if (!raw) Damaged("string data cut short in sheet " + sheetName);
    out.clear();
    AppendBytes(out, reinterpret_cast<const uint8_t*>(raw->data()), raw->size());
  };

  bool pendingString = false;  // a FORMULA whose string result follows in a STRING record
  Cell pending;
  int nested = 0;  // embedded chart substreams
  while (cur.Next(r)) {
    if (nested > 0) {
      if (IsBof(r.type)) ++nested;
      else if (r.type == kEof) --nested;
      continue;
    }
    if (r.type == kEof) break;
    // BIFF2's cell records share numbers 1-7; FORMULA (6) means the BIFF5-8 record later.
    uint16_t type = r.type;
    at = 6;
    if (biff_ == 2 && type <= kString2) {
      at = 7;
      switch (type) {
        case kBlank2: type = kBlank; break;
        case kNumber2: type = kNumber; break;
        case kLabel2: type = kLabel; break;
        case kBoolErr2: type = kBoolErr; break;
        case kString2: type = kString; break;
        default: break;  // kInteger2 and kFormula keep their numbers
      }
    }
    if (type == kFormula3 || type == kFormula4) type = kFormula;
    // Shared-formula, array and table records may stand between a FORMULA and its STRING.
    if (pendingString && type != kString && type != kShrFmla && type != kArray && type != kTable) {
      // The STRING record is missing: the cached result is unknown.
      pendingString = false;
      cell = pending;
      emitText({}, CellKind::FormulaString, false);
    }
    const uint8_t* p = r.data;
    switch (type) {
      case kBof:
      case kBof2:
      case kBof3:
      case kBof4:
        ++nested;
        break;
      case kNumber:
        if (r.len < at + 8) tooShort();
        base(p);
        emitNumber(F64(p + at), CellKind::Number);
        break;
      case kInteger2:
        if (at != 7) break;  // a BIFF2 record only
        if (r.len < at + 2) tooShort();
        base(p);
        emitNumber(U16(p + at), CellKind::Number);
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
        if (r.len < at + 2) tooShort();
        base(p);
        if (biff_ == 8) {
          if (r.len < 9) tooShort();
          SegmentReader sr;
          sr.Add(p + 6, r.len - 6);
          scratch.clear();
          sr.UnicodeString(scratch);
        } else {
          byteLabel(p + at, r.len - at, scratch);
        }
        emitText(scratch, CellKind::String, false);
        break;
      }
      case kBoolErr: {
        if (r.len < at + 2) tooShort();
        base(p);
        const uint8_t value = p[at], isError = p[at + 1];
        if (isError) {
          emitText(ErrorText(value), CellKind::Error, false);
        } else {
          cell.number = value ? 1 : 0;
          emitText(value ? "TRUE" : "FALSE", CellKind::Boolean, false);
        }
        break;
      }
      case kBlank:
        if (r.len < at) tooShort();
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
        // The cached result (8 bytes) follows the cell's position and format in every
        // version; BIFF2-4 records are shorter after it.
        if (r.len < at + 8 + 2) tooShort();
        base(p);
        const uint8_t* v = p + at;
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
        if (biff_ == 8) {
          SegmentReader sr;
          sr.AddContinued(r, cur);
          scratch.clear();
          sr.UnicodeString(scratch);
        } else {
          byteLabel(p, r.len, scratch);
        }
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
