#include "engines/excel/xls_workbook.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "engines/excel/compound_file.h"
#include "engines/excel/excel_error.h"
#include "engines/excel/number_format.h"
#include "engines/excel/xls_records.h"
#include "engines/excel/xls_sheet_parser.h"

namespace velmora::excel {

namespace {

using namespace biff;

// The base name of a path without its extension: a BIFF2-4 worksheet's sheet name.
std::string SheetNameOfFile(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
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

// What the globals substream gathers before the code page is known: 8-bit texts wait in
// their bytes, cell formats in their number format ids.
struct XlsWorkbook::PendingGlobals {
  NumberFormats formats;
  std::vector<uint16_t> xf_format;
  std::vector<std::pair<uint32_t, std::string>> format_codes;  // 8-bit: decoded once the code page is known
  std::vector<std::pair<std::string, size_t>> sheets;
  uint32_t code_page = 0;
  uint32_t format_order = 0;  // BIFF2-4 number formats by their order
};

void XlsWorkbook::ReadGlobals(const std::string& path, const WorkbookOptions& options) {
  RecordCursor cur(stream_, 0);
  Record r;
  if (!cur.Next(r) || !IsBof(r.type) || r.len < 4) Damaged("no workbook globals");
  ReadBof(r, path);
  PendingGlobals pending;
  // Only the globals substream; BIFF2-4 hold one substream, globals and cells mixed.
  while (cur.Next(r) && r.type != kEof) ReadGlobalRecord(r, cur, pending);
  FinishGlobals(pending, path, options);
}

void XlsWorkbook::ReadBof(const Record& r, const std::string& path) {
  const uint16_t version = U16(r.data), sheet_type = U16(r.data + 2);
  switch (r.type) {
    case kBof:
      if (version == 0x0600) {
        biff_ = 8;
      } else if (version == 0x0500) {
        biff_ = 5;
      } else {
        // Some writers put another number in the version field (0x0580, say) of records
        // that are BIFF5/7 or BIFF8 ones; the BOF record's own length tells which: BIFF8
        // added build history and the lowest version to it (16 bytes), BIFF5/7 has 8.
        if (r.len < 8)
          throw ExcelError("unknown Excel file version " + std::to_string(version) + ": " + path);
        biff_ = r.len >= 16 ? 8 : 5;
      }
      break;
    case kBof4: biff_ = 4; break;
    case kBof3: biff_ = 3; break;
    default: biff_ = 2; break;
  }
  if (biff_ <= 4) {
    if (sheet_type == kWorkbookGlobals4)
      throw ExcelError(
          "Excel 4.0 workbooks of several sheets are not supported; save each sheet as an Excel 4.0 "
          "worksheet, or the workbook in a newer Excel format: " +
          path);
    if (sheet_type != kWorksheet)
      throw ExcelError("not an Excel worksheet (a chart or macro sheet): " + path);
  }
}

void XlsWorkbook::ReadGlobalRecord(const Record& r, RecordCursor& cur, PendingGlobals& pending) {
  const uint8_t* p = r.data;
  // A damaged record that describes no cell costs only what it describes: a format or
  // a cell format read as General, a code page as the configured one.
  if (r.type == (biff_ <= 3 ? kFormat2 : kFormat)) {
    ReadFormat(r, pending);
    return;
  }
  switch (r.type) {
    case kFilePass: throw ExcelError("the workbook is password protected");
    case kDateMode:
      if (r.len >= 2) date1904_ = U16(p) == 1;
      break;
    case kCodePage:
      if (r.len >= 2) pending.code_page = U16(p);
      break;
    case kXf:  // BIFF5-8
      pending.xf_format.push_back(r.len >= 4 ? U16(p + 2) : 0);
      break;
    case kXf3:
    case kXf4: pending.xf_format.push_back(r.len >= 2 ? p[1] : 0); break;
    case kBoundSheet: ReadBoundSheet(r, pending); break;
    case kSst:
      if (biff_ == 8) ReadSst(r, cur);
      break;
    default: break;
  }
}

void XlsWorkbook::ReadFormat(const Record& r, PendingGlobals& pending) {
  const uint8_t* p = r.data;
  const size_t skip = biff_ <= 3 ? 0 : 2;
  const uint32_t id = biff_ <= 4 ? pending.format_order++ : (r.len >= 2 ? U16(p) : UINT32_MAX);
  if (id == UINT32_MAX) return;
  if (biff_ == 8) {
    try {
      if (r.len < 5) throw ExcelError("short format record");
      SegmentReader sr;
      sr.Add(p + 2, r.len - 2);
      std::string code;
      sr.UnicodeString(code);
      pending.formats.Add(id, code);
    } catch (const ExcelError&) {
      pending.formats.Add(id, "General");
    }
  } else if (auto code = r.len >= skip ? ByteString(p + skip, r.len - skip, 1) : std::nullopt) {
    pending.format_codes.emplace_back(id, std::string(*code));
  } else {
    pending.formats.Add(id, "General");
  }
}

void XlsWorkbook::ReadBoundSheet(const Record& r, PendingGlobals& pending) const {
  if (biff_ < 5) return;
  if (r.len < 8) Damaged("short sheet record");
  const uint8_t* p = r.data;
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
    name = *raw;  // decoded once the code page is known
  }
  if (kind == 0) pending.sheets.emplace_back(std::move(name), pos);  // worksheets only
}

void XlsWorkbook::ReadSst(const Record& r, RecordCursor& cur) {
  // A second table (only a damaged file has one) replaces the first: appending to
  // the text would move it and leave the first table's views dangling.
  sst_.clear();
  sst_text_.clear();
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
    const size_t start = sst_text_.size();
    sr.Chars(cch, (flags & 1) != 0, sst_text_);
    spans.emplace_back(start, sst_text_.size() - start);
    sr.Skip(size_t{runs} * 4);  // formatting runs
    sr.Skip(ext);               // phonetic data
  }
  sst_.reserve(spans.size());
  for (auto [off, len] : spans) sst_.emplace_back(sst_text_.data() + off, len);
}

void XlsWorkbook::FinishGlobals(PendingGlobals& pending, const std::string& path,
                                const WorkbookOptions& options) {
  if (biff_ < 8) {
    // 1200 (UTF-16) belongs to BIFF8 only; a code page the system cannot decode reads as
    // if the workbook named none.
    uint32_t code_page = pending.code_page;
    if (code_page == 0 || code_page == 1200 || !CodePage::Known(code_page))
      code_page = options.fallback_code_page;
    code_page_ = std::make_unique<CodePage>(code_page);
    for (auto& [id, raw] : pending.format_codes) {
      std::string code;
      code_page_->Append(code, raw);
      pending.formats.Add(id, code);
    }
    for (auto& sheet : pending.sheets) {
      std::string name;
      code_page_->Append(name, sheet.first);
      sheet.first = std::move(name);
    }
  }
  if (biff_ == 2) {
    // BIFF2 cells name their number format themselves (6 bits).
    xf_is_date_.resize(64);
    for (uint32_t i = 0; i < 64; ++i) xf_is_date_[i] = pending.formats.IsDate(i) ? 1 : 0;
  } else {
    xf_is_date_.resize(pending.xf_format.size());
    for (size_t i = 0; i < pending.xf_format.size(); ++i)
      xf_is_date_[i] = pending.formats.IsDate(pending.xf_format[i]) ? 1 : 0;
  }
  if (biff_ <= 4) pending.sheets.emplace_back(SheetNameOfFile(path), 0);
  for (auto& [name, pos] : pending.sheets) {
    sheet_names_.push_back(std::move(name));
    sheet_offsets_.push_back(pos);
  }
}

size_t XlsWorkbook::EstimateCells(size_t index) const {
  if (index >= sheet_offsets_.size() || sheet_offsets_[index] >= stream_.size()) return 0;
  // The sheet runs to the next sheet's start (or the stream's end); a cell record takes
  // at least 6 bytes (a MULRK entry).
  size_t end = stream_.size();
  for (size_t off : sheet_offsets_)
    if (off > sheet_offsets_[index] && off < end) end = off;
  return (end - sheet_offsets_[index]) / 6;
}

void XlsWorkbook::ReadSheet(size_t index, CellSink& sink) const {
  if (index >= sheet_offsets_.size())
    throw ExcelError("the workbook has no sheet at position " + std::to_string(index));
  const XlsSheetSource source{stream_, biff_, code_page_.get(), xf_is_date_, sst_};
  XlsSheetParser(source, sheet_names_[index], sink).Parse(sheet_offsets_[index]);
}

}  // namespace velmora::excel
