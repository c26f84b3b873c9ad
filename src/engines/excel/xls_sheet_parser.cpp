#include "engines/excel/xls_sheet_parser.h"

#include "engines/excel/number_text.h"

namespace velmora::excel {

using namespace biff;

namespace {
// Entries of MULRK (cell format, RK value) and MULBLANK (cell format) records.
constexpr size_t kRkEntry = 6;
constexpr size_t kBlankEntry = 2;
}  // namespace

XlsSheetParser::XlsSheetParser(const XlsSheetSource& source, const std::string& sheet_name, CellSink& sink)
    : source_(source), sheet_name_(sheet_name), sink_(sink) {}

void XlsSheetParser::Parse(size_t offset) {
  RecordCursor cur(source_.stream, offset);
  Record r;
  if (!cur.Next(r) || !IsBof(r.type)) Damaged("sheet " + sheet_name_ + " not found in the stream");
  while (cur.Next(r)) {
    if (nested_ > 0) {
      if (IsBof(r.type))
        ++nested_;
      else if (r.type == kEof)
        --nested_;
      continue;
    }
    if (r.type == kEof) break;
    const uint16_t type = CellRecordType(r.type);
    // Shared-formula, array and table records may stand between a FORMULA and its STRING.
    if (pending_string_ && type != kString && type != kShrFmla && type != kArray && type != kTable)
      FlushPendingString();
    OnRecord(type, r, cur);
  }
  if (pending_string_) FlushPendingString();
}

uint16_t XlsSheetParser::CellRecordType(uint16_t type) {
  value_at_ = 6;
  // BIFF2's cell records share numbers 1-7; FORMULA (6) means the BIFF5-8 record later.
  if (source_.biff == 2 && type <= kString2) {
    value_at_ = 7;
    switch (type) {
      case kBlank2: return kBlank;
      case kNumber2: return kNumber;
      case kLabel2: return kLabel;
      case kBoolErr2: return kBoolErr;
      case kString2: return kString;
      default: return type;  // kInteger2 and kFormula keep their numbers
    }
  }
  if (type == kFormula3 || type == kFormula4) return kFormula;
  return type;
}

void XlsSheetParser::OnRecord(uint16_t type, const Record& r, RecordCursor& cur) {
  switch (type) {
    case kBof:
    case kBof2:
    case kBof3:
    case kBof4: ++nested_; break;
    case kNumber:
    case kInteger2:
    case kRk: OnNumberRecord(type, r); break;
    case kMulRk: OnRun(r, kRkEntry); break;
    case kMulBlank: OnRun(r, kBlankEntry); break;
    case kFormula: OnFormula(r); break;
    default: OnTextRecord(type, r, cur); break;
  }
}

void XlsSheetParser::OnNumberRecord(uint16_t type, const Record& r) {
  const uint8_t* p = r.data;
  switch (type) {
    case kNumber:
      if (r.len < value_at_ + 8) TooShort();
      Begin(p);
      EmitNumber(F64(p + value_at_), CellKind::kNumber);
      break;
    case kInteger2:
      if (value_at_ != 7) break;  // a BIFF2 record only
      if (r.len < value_at_ + 2) TooShort();
      Begin(p);
      EmitNumber(U16(p + value_at_), CellKind::kNumber);
      break;
    default:  // kRk
      if (r.len < 10) TooShort();
      Begin(p);
      EmitNumber(DecodeRk(U32(p + 6)), CellKind::kNumber);
      break;
  }
}

void XlsSheetParser::OnTextRecord(uint16_t type, const Record& r, RecordCursor& cur) {
  switch (type) {
    case kLabelSst: {
      if (r.len < 10) TooShort();
      Begin(r.data);
      const uint32_t idx = U32(r.data + 6);
      if (idx >= source_.sst.size()) Damaged("shared string index out of range in sheet " + sheet_name_);
      EmitText(source_.sst[idx], CellKind::kString, true);
      break;
    }
    case kLabel:
    case kRString: OnLabel(r); break;
    case kBoolErr: OnBoolErr(r); break;
    case kBlank:
      if (r.len < value_at_) TooShort();
      Begin(r.data);
      EmitText({}, CellKind::kBlank, false);
      break;
    case kString: OnString(r, cur); break;
    default: break;
  }
}

void XlsSheetParser::OnRun(const Record& r, size_t entry_size) {
  if (r.len < 6) TooShort();
  const uint16_t row = U16(r.data), first = U16(r.data + 2);
  const size_t n = (r.len - 6) / entry_size;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* entry = r.data + 4 + entry_size * i;
    BeginRun(row, first + static_cast<uint32_t>(i), U16(entry));
    if (entry_size == kRkEntry)
      EmitNumber(DecodeRk(U32(entry + 2)), CellKind::kNumber);
    else
      EmitText({}, CellKind::kBlank, false);
  }
}

void XlsSheetParser::OnLabel(const Record& r) {
  if (r.len < value_at_ + 2) TooShort();
  Begin(r.data);
  if (source_.biff == 8) {
    if (r.len < 9) TooShort();
    SegmentReader sr;
    sr.Add(r.data + 6, r.len - 6);
    scratch_.clear();
    sr.UnicodeString(scratch_);
  } else {
    ByteLabel(r.data + value_at_, r.len - value_at_);
  }
  EmitText(scratch_, CellKind::kString, false);
}

void XlsSheetParser::OnBoolErr(const Record& r) {
  if (r.len < value_at_ + 2) TooShort();
  Begin(r.data);
  const uint8_t value = r.data[value_at_], is_error = r.data[value_at_ + 1];
  if (is_error) {
    EmitText(ErrorText(value), CellKind::kError, false);
  } else {
    cell_.number = value ? 1 : 0;
    EmitText(value ? "TRUE" : "FALSE", CellKind::kBoolean, false);
  }
}

void XlsSheetParser::OnFormula(const Record& r) {
  // The cached result (8 bytes) follows the cell's position and format in every
  // version; BIFF2-4 records are shorter after it.
  if (r.len < value_at_ + 8 + 2) TooShort();
  Begin(r.data);
  const uint8_t* v = r.data + value_at_;
  if (v[6] != 0xFF || v[7] != 0xFF) {
    EmitNumber(F64(v), CellKind::kFormulaNumber);
    return;
  }
  switch (v[0]) {
    case 0:
      pending_ = cell_;
      pending_string_ = true;
      break;
    case 1:
      cell_.number = v[2] ? 1 : 0;
      EmitText(v[2] ? "TRUE" : "FALSE", CellKind::kFormulaBoolean, false);
      break;
    case 2: EmitText(ErrorText(v[2]), CellKind::kFormulaError, false); break;
    default: EmitText({}, CellKind::kFormulaString, false); break;
  }
}

void XlsSheetParser::OnString(const Record& r, RecordCursor& cur) {
  if (!pending_string_) return;
  pending_string_ = false;
  if (source_.biff == 8) {
    SegmentReader sr;
    sr.AddContinued(r, cur);
    scratch_.clear();
    sr.UnicodeString(scratch_);
  } else {
    ByteLabel(r.data, r.len);
  }
  cell_ = pending_;
  EmitText(scratch_, CellKind::kFormulaString, false);
}

void XlsSheetParser::FlushPendingString() {
  pending_string_ = false;
  cell_ = pending_;
  EmitText({}, CellKind::kFormulaString, false);
}

void XlsSheetParser::Begin(const uint8_t* p) {
  const uint16_t xf = value_at_ == 7 ? (p[5] & 0x3F) : U16(p + 4);
  BeginRun(U16(p), U16(p + 2), xf);
}

void XlsSheetParser::BeginRun(uint16_t row, uint32_t col, uint16_t xf) {
  cell_ = Cell{};
  cell_.row = row;
  cell_.col = col;
  cell_.date_format = xf < source_.xf_is_date.size() && source_.xf_is_date[xf];
}

void XlsSheetParser::EmitNumber(double v, CellKind kind) {
  cell_.kind = kind;
  cell_.number = v;
  scratch_.clear();
  AppendNumberText(scratch_, v);
  cell_.text = scratch_;
  sink_.OnCell(cell_);
}

void XlsSheetParser::EmitText(std::string_view text, CellKind kind, bool stable) {
  cell_.kind = kind;
  cell_.text = text;
  cell_.text_stable = stable;
  sink_.OnCell(cell_);
}

void XlsSheetParser::ByteLabel(const uint8_t* p, size_t avail) {
  auto raw = ByteString(p, avail, value_at_ == 7 ? 1 : 2);
  if (!raw) Damaged("string data cut short in sheet " + sheet_name_);
  scratch_.clear();
  source_.code_page->Append(scratch_, *raw);
}

void XlsSheetParser::TooShort() const { Damaged("short cell record in sheet " + sheet_name_); }

}  // namespace velmora::excel
