// One cell as a workbook reader hands it out, and the sink that receives a sheet's cells.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmora::excel {

enum class CellKind : uint8_t {
  kNone,
  kBlank,
  kBoolean,
  kError,
  kString,
  kNumber,
  kFormulaNumber,
  kFormulaString,
  kFormulaBoolean,
  kFormulaError,
};

inline bool IsNumberKind(CellKind k) { return k == CellKind::kNumber || k == CellKind::kFormulaNumber; }

// Zero-based position. `text` is the cell's text: the string, the plain decimal text of a
// number (dates included), "TRUE"/"FALSE", the error text, a formula's cached result,
// empty for a blank. It is valid only during the OnCell call, unless `textStable` says
// it lives as long as the workbook (shared strings).
struct Cell {
  uint32_t row = 0;
  uint32_t col = 0;
  CellKind kind = CellKind::kNone;
  bool date_format = false;  // the cell's number format shows a date or time
  bool text_stable = false;
  double number = 0;  // numbers and cached formula numbers; 1/0 for booleans
  std::string_view text;
};

// Receives the cells of one sheet in file order (normally by row, then column).
class CellSink {
 public:
  virtual ~CellSink() = default;
  virtual void OnCell(const Cell& cell) = 0;
};

}  // namespace velmora::excel
