// XlsxCellDecoder: turns the parts of one <c> element of an .xlsx sheet (its type, whether
// it has a formula and a value, the value's text) into the cell a sink receives - kind,
// number and text by the cell's type. Owns the scratch text a number's canonical text is
// written in; reads the workbook's shared strings, which it does not own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engines/excel/cell.h"

namespace velmora::excel {

// One <c> element's parts, gathered while it is read.
struct XlsxCellParts {
  Cell cell;           // position and date flag, from the element's attributes
  char type = 'n';     // 's' shared, 'i' inline, 'S' a formula's string (t="str"), 'b', 'e', 'd', 'n'
  bool has_f = false;  // holds a formula
  bool has_v = false;  // holds a value (<v>, or <is> for an inline string)
  std::string value;   // the value's text as read
};

class XlsxCellDecoder {
 public:
  // The shared strings and the name (for messages) outlive the decoder.
  XlsxCellDecoder(const std::vector<std::string_view>& sst, bool date1904, const std::string& sheet_name);

  // Sets parts.cell's kind, number and text. The text points into parts.value, the shared
  // strings or the decoder's scratch, and holds until the next call. Throws ExcelError
  // for a shared string index out of range.
  const Cell& Decode(XlsxCellParts& parts);

 private:
  void SharedString(XlsxCellParts& parts);
  void InlineText(XlsxCellParts& parts);
  void Boolean(XlsxCellParts& parts);
  void Date(XlsxCellParts& parts);
  void Number(XlsxCellParts& parts);
  void SetNumber(Cell& cell, double v);

  const std::vector<std::string_view>& sst_;
  bool date1904_;
  const std::string& sheet_name_;
  std::string scratch_;
};

}  // namespace velmora::excel
