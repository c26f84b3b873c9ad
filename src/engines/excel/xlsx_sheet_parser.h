// XlsxSheetParser: pulls one .xlsx worksheet part and hands each cell of its <sheetData>
// to a sink. One parser per ReadSheet call. It owns where the walk stands - the current
// row and next column (for rows and cells without a reference), which elements of a cell
// it is inside - and the parts of the cell being read; the decoder turns those into the
// cell. The pull reader, decoder, date flags and sink are not owned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engines/excel/cell.h"
#include "engines/excel/xlsx_cell_decoder.h"
#include "engines/excel/xml_pull.h"

namespace velmora::excel {

class XlsxSheetParser {
 public:
  // `xf_is_date`: cell format index -> shows a date. `sheet_name` names the sheet in messages.
  XlsxSheetParser(XmlPull& xml, XlsxCellDecoder& decoder, const std::vector<uint8_t>& xf_is_date,
                  const std::string& sheet_name, CellSink& sink);

  // Reads to the end of <sheetData>. Throws ExcelError for a damaged sheet.
  void Parse();

 private:
  // Each returns false where the sheet's cells end.
  bool OnStart();
  bool OnEnd();
  void OnText();
  // Elements inside a cell (<v>, <f>, <t>, <is>, <rPh>); false for any other.
  bool OnCellPartStart(std::string_view name);
  void StartRow();
  void StartCell();
  void ReadCellAttributes(uint32_t& style, bool& has_ref);
  void EndCell();

  XmlPull& xml_;
  XlsxCellDecoder& decoder_;
  const std::vector<uint8_t>& xf_is_date_;
  const std::string& sheet_name_;
  CellSink& sink_;

  uint32_t row_ = 0;
  uint32_t next_col_ = 0;
  bool any_row_ = false;
  bool in_sheet_data_ = false;
  // The cell being read.
  XlsxCellParts parts_;
  bool in_cell_ = false;
  bool in_v_ = false;
  bool in_is_ = false;
  bool in_t_ = false;
  int phonetic_ = 0;  // depth of <rPh> (phonetic runs, not part of the text)
};

}  // namespace velmora::excel
