// All cells of one sheet held in memory, for readers that look cells up by position
// (the import template's sheets are small). Fill it through its CellSink side, then
// Finish() before looking up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engines/excel/cell.h"

namespace velmora::excel {

struct GridCell {
  uint32_t row = 0;
  uint32_t col = 0;
  CellKind kind = CellKind::kNone;
  bool date_format = false;
  double number = 0;
  std::string text;
};

class SheetGrid : public CellSink {
 public:
  void OnCell(const Cell& cell) override;
  // Sorts the cells; of two cells at one position the later in the file stays.
  void Finish();

  // Nothing when the position holds no cell.
  const GridCell* At(uint32_t row, uint32_t col) const;

  // The used range: the rows and columns that hold cells (blank cells included).
  bool Empty() const { return cells_.empty(); }
  uint32_t FirstRow() const { return first_row_; }
  uint32_t LastRow() const { return last_row_; }
  uint32_t FirstCol() const { return first_col_; }
  uint32_t LastCol() const { return last_col_; }

 private:
  std::vector<GridCell> cells_;
  uint32_t first_row_ = 0, last_row_ = 0, first_col_ = 0, last_col_ = 0;
};

}  // namespace velmora::excel
