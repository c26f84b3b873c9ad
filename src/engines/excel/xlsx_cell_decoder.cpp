#include "engines/excel/xlsx_cell_decoder.h"

#include "engines/excel/excel_error.h"
#include "engines/excel/number_text.h"
#include "engines/excel/text_codec.h"
#include "engines/excel/xlsx_fields.h"

namespace velmora::excel {

XlsxCellDecoder::XlsxCellDecoder(const std::vector<std::string_view>& sst, bool date1904,
                                 const std::string& sheet_name)
    : sst_(sst), date1904_(date1904), sheet_name_(sheet_name) {}

const Cell& XlsxCellDecoder::Decode(XlsxCellParts& parts) {
  Cell& cell = parts.cell;
  cell.text_stable = false;
  cell.number = 0;
  cell.text = {};
  // Only an error, a date or a formula's string result stands without a value.
  const bool may_lack_value = parts.type == 'e' || parts.type == 'd' || (parts.type == 'S' && parts.has_f);
  if (!parts.has_v && !may_lack_value) {
    cell.kind = CellKind::kBlank;
    return cell;
  }
  switch (parts.type) {
    case 's': SharedString(parts); break;
    case 'i':
    case 'S': InlineText(parts); break;  // t="str": a formula's string result
    case 'b': Boolean(parts); break;
    case 'e':
      cell.kind = parts.has_f ? CellKind::kFormulaError : CellKind::kError;
      cell.text = parts.value;
      break;
    case 'd': Date(parts); break;
    default: Number(parts); break;
  }
  return cell;
}

void XlsxCellDecoder::SharedString(XlsxCellParts& parts) {
  Cell& cell = parts.cell;
  uint32_t idx = 0;
  if (!ParseUint(parts.value, idx) || idx >= sst_.size())
    throw ExcelError("damaged sheet " + sheet_name_ + ": shared string index out of range");
  cell.kind = CellKind::kString;
  cell.text = sst_[idx];
  cell.text_stable = true;
}

void XlsxCellDecoder::InlineText(XlsxCellParts& parts) {
  Cell& cell = parts.cell;
  DecodeOfficeEscapes(parts.value);
  cell.kind = parts.has_f ? CellKind::kFormulaString : CellKind::kString;
  cell.text = parts.value;
}

void XlsxCellDecoder::Boolean(XlsxCellParts& parts) {
  Cell& cell = parts.cell;
  std::string_view v = TrimView(parts.value);
  bool on = v == "1" || v == "true";
  cell.kind = parts.has_f ? CellKind::kFormulaBoolean : CellKind::kBoolean;
  cell.number = on ? 1 : 0;
  cell.text = on ? "TRUE" : "FALSE";
}

void XlsxCellDecoder::Date(XlsxCellParts& parts) {
  Cell& cell = parts.cell;
  auto serial = parts.has_v ? ParseIsoDate(parts.value, date1904_) : std::nullopt;
  if (!serial) {
    cell.kind = parts.has_v ? CellKind::kString : CellKind::kBlank;
    cell.text = parts.value;
    return;
  }
  cell.kind = parts.has_f ? CellKind::kFormulaNumber : CellKind::kNumber;
  cell.date_format = true;
  SetNumber(cell, *serial);
}

void XlsxCellDecoder::Number(XlsxCellParts& parts) {
  Cell& cell = parts.cell;
  std::string_view v = TrimView(parts.value);
  auto num = ParseNumber(v);
  if (!num) {  // not a number after all: keep the text
    cell.kind = CellKind::kString;
    cell.text = parts.value;
    return;
  }
  cell.kind = parts.has_f ? CellKind::kFormulaNumber : CellKind::kNumber;
  if (IsCanonicalNumberText(v)) {
    cell.number = *num;
    cell.text = v;
  } else {
    SetNumber(cell, *num);
  }
}

void XlsxCellDecoder::SetNumber(Cell& cell, double v) {
  cell.number = v;
  scratch_.clear();
  AppendNumberText(scratch_, v);
  cell.text = scratch_;
}

}  // namespace velmora::excel
