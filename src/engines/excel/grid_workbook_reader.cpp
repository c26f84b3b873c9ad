#include "engines/excel/grid_workbook_reader.h"

#include <algorithm>
#include <numeric>

#include "common/json_text.h"
#include "engines/excel/excel_error.h"
#include "engines/excel/stopping_sink.h"

namespace velmora::excel {

// Keeps the cells inside the caps and notes the used range of the whole sheet.
class GridWorkbookReader::Collector : public CellSink {
 public:
  Collector(GridWorkbookReader& owner, long long row_cap, long long col_cap)
      : o_(owner), row_cap_(row_cap), col_cap_(std::min(std::max(col_cap, 0LL), 65535LL)) {}

  void OnCell(const Cell& c) override {
    any = true;
    if (c.row > last_row) last_row = c.row;
    if (c.col > last_col) last_col = c.col;
    if (static_cast<long long>(c.row) > row_cap_ || static_cast<long long>(c.col) > col_cap_) return;
    Item it{0, static_cast<uint32_t>(std::min<size_t>(c.text.size(), UINT32_MAX)),
            static_cast<uint16_t>(c.col), c.text_stable ? uint16_t{1} : uint16_t{0}};
    if (c.text_stable) {
      it.ref = reinterpret_cast<uintptr_t>(c.text.data());
    } else {
      it.ref = o_.arena_.size();
      o_.arena_.append(c.text.data(), it.len);
    }
    if (o_.runs_.empty() || o_.runs_.back().row != c.row) {
      if (!o_.runs_.empty() && o_.runs_.back().row > c.row) sorted = false;
      o_.runs_.push_back(RowRun{c.row, o_.items_.size()});
    } else if (o_.items_.back().col >= it.col) {
      sorted = false;
    }
    o_.items_.push_back(it);
  }

  bool any = false;
  bool sorted = true;
  uint32_t last_row = 0;
  uint32_t last_col = 0;

 private:
  GridWorkbookReader& o_;
  long long row_cap_;
  long long col_cap_;
};

GridWorkbookReader::GridWorkbookReader(WorkbookOptions options) : options_(options) {}
GridWorkbookReader::~GridWorkbookReader() = default;

Status GridWorkbookReader::SetFileName(const std::string& path) {
  return ExcelStatusOf([&] { workbook_ = OpenWorkbook(path, options_); });
}

// Puts cells that came out of order into row, column order; of two cells at one position
// the later in the file stays.
void GridWorkbookReader::SortItems() {
  std::vector<uint32_t> row_of(items_.size());
  for (size_t r = 0; r < runs_.size(); ++r) {
    const size_t end = r + 1 < runs_.size() ? runs_[r + 1].begin : items_.size();
    for (size_t i = runs_[r].begin; i < end; ++i) row_of[i] = runs_[r].row;
  }
  std::vector<size_t> order(items_.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return row_of[a] != row_of[b] ? row_of[a] < row_of[b] : items_[a].col < items_[b].col;
  });
  std::vector<Item> items;
  std::vector<RowRun> runs;
  items.reserve(items_.size());
  uint32_t prev_row = 0;
  for (size_t k : order) {
    const uint32_t row = row_of[k];
    if (!items.empty() && prev_row == row && items.back().col == items_[k].col) {
      items.back() = items_[k];
      continue;
    }
    if (runs.empty() || prev_row != row) runs.push_back(RowRun{row, items.size()});
    items.push_back(items_[k]);
    prev_row = row;
  }
  items_.swap(items);
  runs_.swap(runs);
}

Status GridWorkbookReader::SetSheetIndex(long long index) {
  items_.clear();
  runs_.clear();
  rows_.clear();
  arena_.clear();
  last_col_ = -1;
  if (!workbook_) return Status::InvalidInput("no workbook file name given");
  if (index < 0 || static_cast<unsigned long long>(index) >= workbook_->SheetNames().size())
    return Status::InvalidInput("the workbook has no sheet at position " + std::to_string(index));
  return ExcelStatusOf([&] { ReadSheet(static_cast<size_t>(index)); });
}

void GridWorkbookReader::ReadSheet(size_t sheet) {
  // Reserving once keeps a large sheet from being copied around while it grows.
  const size_t estimate = workbook_->EstimateCells(sheet);
  items_.reserve(estimate);
  arena_.reserve(estimate * 4);
  Collector col(*this, max_rows_, max_cols_);
  StoppingSink sink(col, stop_.get());
  workbook_->ReadSheet(sheet, sink);
  if (!col.any) return;
  if (!col.sorted) SortItems();
  const long long last_row = std::min<long long>(col.last_row, max_rows_);
  last_col_ = std::min<long long>(col.last_col, max_cols_);
  size_t run = 0;
  for (long long r = 0; r <= last_row; ++r) {
    size_t begin = 0, end = 0;
    if (run < runs_.size() && runs_[run].row == r) {
      begin = runs_[run].begin;
      end = run + 1 < runs_.size() ? runs_[run + 1].begin : items_.size();
      ++run;
    }
    if (!allow_first_col_null_) {
      const bool first_empty = begin == end || items_[begin].col != 0 || items_[begin].len == 0;
      if (first_empty) continue;
    }
    rows_.emplace_back(begin, end);
  }
}

std::string GridWorkbookReader::DataJson() const {
  std::string out;
  out.reserve(arena_.size() * 2 + rows_.size() * static_cast<size_t>(last_col_ + 2) * 3 + 2);
  out += '[';
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (i) out += ',';
    out += '[';
    auto [k, end] = rows_[i];
    for (long long c = 0; c <= last_col_; ++c) {
      if (c) out += ',';
      while (k < end && items_[k].col < c) ++k;
      if (k < end && items_[k].col == c) {
        const Item& it = items_[k];
        const char* p = it.stable ? reinterpret_cast<const char*>(static_cast<uintptr_t>(it.ref))
                                  : arena_.data() + it.ref;
        JsonWriteString(out, std::string_view(p, it.len));
      } else {
        out += "\"\"";
      }
    }
    out += ']';
  }
  out += ']';
  return out;
}

}  // namespace velmora::excel
