#include "engines/excel/xlsx_sheet_parser.h"

#include "engines/excel/excel_error.h"
#include "engines/excel/text_codec.h"
#include "engines/excel/xlsx_fields.h"

namespace velmora::excel {

using Tok = XmlPull::Token;

XlsxSheetParser::XlsxSheetParser(XmlPull& xml, XlsxCellDecoder& decoder,
                                 const std::vector<uint8_t>& xf_is_date, const std::string& sheet_name,
                                 CellSink& sink)
    : xml_(xml), decoder_(decoder), xf_is_date_(xf_is_date), sheet_name_(sheet_name), sink_(sink) {}

void XlsxSheetParser::Parse() {
  for (Tok t; (t = xml_.Next()) != Tok::kEof;) {
    if (t == Tok::kText)
      OnText();
    else if (!(t == Tok::kStart ? OnStart() : OnEnd()))
      break;
  }
}

void XlsxSheetParser::OnText() {
  if (!in_v_ && !in_t_) return;
  const char type = parts_.type;
  if (type == 'n' || type == 's' || type == 'b')
    parts_.value.append(xml_.RawText());
  else
    xml_.AppendText(parts_.value);
}

bool XlsxSheetParser::OnStart() {
  std::string_view n = xml_.Name();
  if (n == "c") {
    if (!in_sheet_data_) return true;
    StartCell();
    if (xml_.SelfClosing())
      EndCell();
    else
      in_cell_ = true;
  } else if (OnCellPartStart(n)) {
    return true;
  } else if (n == "row") {
    if (in_sheet_data_) StartRow();
  } else if (n == "sheetData") {
    if (xml_.SelfClosing()) return false;
    in_sheet_data_ = true;
  }
  return true;
}

bool XlsxSheetParser::OnCellPartStart(std::string_view n) {
  if (n == "v") {
    if (in_cell_ && !xml_.SelfClosing()) in_v_ = parts_.has_v = true;
  } else if (n == "f") {
    if (in_cell_) parts_.has_f = true;
  } else if (n == "t") {
    if (in_is_ && phonetic_ == 0 && !xml_.SelfClosing()) in_t_ = parts_.has_v = true;
  } else if (n == "is") {
    if (in_cell_ && !xml_.SelfClosing()) in_is_ = true;
    if (in_cell_) parts_.has_v = true;
  } else if (n == "rPh") {
    if (in_is_ && !xml_.SelfClosing()) ++phonetic_;
  } else {
    return false;
  }
  return true;
}

bool XlsxSheetParser::OnEnd() {
  std::string_view n = xml_.Name();
  if (n == "c") {
    if (in_cell_) {
      in_cell_ = false;
      EndCell();
    }
  } else if (n == "v") {
    in_v_ = false;
  } else if (n == "t") {
    in_t_ = false;
  } else if (n == "is") {
    in_is_ = false;
  } else if (n == "rPh") {
    if (phonetic_) --phonetic_;
  } else if (n == "sheetData") {
    return false;
  }
  return true;
}

void XlsxSheetParser::StartRow() {
  uint32_t r = 0;
  bool found = false;
  std::string_view rv = xml_.Attr("r", &found);
  if (found) {
    if (!ParseUint(rv, r) || r == 0 || r > kMaxRows)
      throw ExcelError("damaged sheet " + sheet_name_ + ": bad row number");
    row_ = r - 1;
  } else {
    row_ = any_row_ ? row_ + 1 : 0;
    if (row_ >= kMaxRows) throw ExcelError("damaged sheet " + sheet_name_ + ": too many rows");
  }
  any_row_ = true;
  next_col_ = 0;
}

void XlsxSheetParser::StartCell() {
  parts_.cell = Cell{};
  parts_.type = 'n';
  parts_.has_f = parts_.has_v = in_v_ = in_is_ = in_t_ = false;
  phonetic_ = 0;
  parts_.value.clear();
  uint32_t style = 0;
  bool has_ref = false;
  ReadCellAttributes(style, has_ref);
  Cell& cell = parts_.cell;
  if (!has_ref) {
    if (next_col_ >= kMaxCols) throw ExcelError("damaged sheet " + sheet_name_ + ": too many columns");
    cell.col = next_col_;
    cell.row = row_;
  }
  next_col_ = cell.col + 1;
  cell.date_format = style < xf_is_date_.size() && xf_is_date_[style];
}

void XlsxSheetParser::ReadCellAttributes(uint32_t& style, bool& has_ref) {
  size_t cur = 0;
  std::string_view n, v;
  while (xml_.NextAttr(cur, n, v)) {
    if (n == "r") {
      uint32_t c = 0, r = 0;
      bool hc = false, hr = false;
      if (!ParseCellRef(TrimView(v), c, hc, r, hr) || !hc)
        throw ExcelError("damaged sheet " + sheet_name_ + ": bad cell reference");
      parts_.cell.col = c;
      parts_.cell.row = hr ? r : row_;
      has_ref = true;
    } else if (n == "s") {
      if (!ParseUint(v, style)) style = 0;
    } else if (n == "t") {
      if (v == "s")
        parts_.type = 's';
      else if (v == "inlineStr")
        parts_.type = 'i';
      else if (v == "str")
        parts_.type = 'S';
      else if (v == "b")
        parts_.type = 'b';
      else if (v == "e")
        parts_.type = 'e';
      else if (v == "d")
        parts_.type = 'd';
      else
        parts_.type = 'n';
    }
  }
}

void XlsxSheetParser::EndCell() { sink_.OnCell(decoder_.Decode(parts_)); }

}  // namespace velmora::excel
