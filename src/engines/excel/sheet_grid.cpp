#include "engines/excel/sheet_grid.h"

#include <algorithm>

namespace velmora::excel {

void SheetGrid::OnCell(const Cell& c) {
  cells_.push_back(GridCell{c.row, c.col, c.kind, c.date_format, c.number, std::string(c.text)});
}

void SheetGrid::Finish() {
  std::stable_sort(cells_.begin(), cells_.end(), [](const GridCell& a, const GridCell& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  // Keep the last of equal positions.
  std::vector<GridCell> out;
  out.reserve(cells_.size());
  for (auto& c : cells_) {
    if (!out.empty() && out.back().row == c.row && out.back().col == c.col)
      out.back() = std::move(c);
    else
      out.push_back(std::move(c));
  }
  cells_.swap(out);
  if (cells_.empty()) return;
  first_row_ = cells_.front().row;
  last_row_ = cells_.back().row;
  first_col_ = last_col_ = cells_.front().col;
  for (const auto& c : cells_) {
    first_col_ = std::min(first_col_, c.col);
    last_col_ = std::max(last_col_, c.col);
  }
}

const GridCell* SheetGrid::At(uint32_t row, uint32_t col) const {
  auto it = std::lower_bound(cells_.begin(), cells_.end(), std::pair(row, col),
                             [](const GridCell& c, const std::pair<uint32_t, uint32_t>& k) {
                               return c.row != k.first ? c.row < k.first : c.col < k.second;
                             });
  if (it == cells_.end() || it->row != row || it->col != col) return nullptr;
  return &*it;
}

}  // namespace velmora::excel
