#include "engines/excel/dm_common_excel.h"

#include <algorithm>
#include <numeric>

#include "common/json_text.h"
#include "engines/excel/excel_error.h"
#include "engines/excel/stopping_sink.h"

namespace velmora::excel {

// Keeps the cells inside the caps and notes the used range of the whole sheet.
class TdmCommonExcel::Collector : public CellSink {
 public:
  Collector(TdmCommonExcel& owner, long long rowCap, long long colCap)
      : o_(owner), rowCap_(rowCap), colCap_(std::min(std::max(colCap, 0LL), 65535LL)) {}

  void OnCell(const Cell& c) override {
    any_ = true;
    if (c.row > lastRow_) lastRow_ = c.row;
    if (c.col > lastCol_) lastCol_ = c.col;
    if (static_cast<long long>(c.row) > rowCap_ || static_cast<long long>(c.col) > colCap_) return;
    Item it{0, static_cast<uint32_t>(std::min<size_t>(c.text.size(), UINT32_MAX)), static_cast<uint16_t>(c.col),
            c.textStable ? uint16_t{1} : uint16_t{0}};
    if (c.textStable) {
      it.ref = reinterpret_cast<uintptr_t>(c.text.data());
    } else {
      it.ref = o_.arena_.size();
      o_.arena_.append(c.text.data(), it.len);
    }
    if (o_.runs_.empty() || o_.runs_.back().row != c.row) {
      if (!o_.runs_.empty() && o_.runs_.back().row > c.row) sorted_ = false;
      o_.runs_.push_back(RowRun{c.row, o_.items_.size()});
    } else if (o_.items_.back().col >= it.col) {
      sorted_ = false;
    }
    o_.items_.push_back(it);
  }

  bool any_ = false;
  bool sorted_ = true;
  uint32_t lastRow_ = 0;
  uint32_t lastCol_ = 0;

 private:
  TdmCommonExcel& o_;
  long long rowCap_;
  long long colCap_;
};

TdmCommonExcel::TdmCommonExcel(WorkbookOptions options) : options_(options) {}
TdmCommonExcel::~TdmCommonExcel() = default;

void TdmCommonExcel::SetFileName(const std::string& path) { workbook_ = OpenWorkbook(path, options_); }

// Puts cells that came out of order into row, column order; of two cells at one position
// the later in the file stays.
void TdmCommonExcel::SortItems() {
  std::vector<uint32_t> rowOf(items_.size());
  for (size_t r = 0; r < runs_.size(); ++r) {
    const size_t end = r + 1 < runs_.size() ? runs_[r + 1].begin : items_.size();
    for (size_t i = runs_[r].begin; i < end; ++i) rowOf[i] = runs_[r].row;
  }
  std::vector<size_t> order(items_.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return rowOf[a] != rowOf[b] ? rowOf[a] < rowOf[b] : items_[a].col < items_[b].col;
  });
  std::vector<Item> items;
  std::vector<RowRun> runs;
  items.reserve(items_.size());
  uint32_t prevRow = 0;
  for (size_t k : order) {
    const uint32_t row = rowOf[k];
    if (!items.empty() && prevRow == row && items.back().col == items_[k].col) {
      items.back() = items_[k];
      continue;
    }
    if (runs.empty() || prevRow != row) runs.push_back(RowRun{row, items.size()});
    items.push_back(items_[k]);
    prevRow = row;
  }
  items_.swap(items);
  runs_.swap(runs);
}

void TdmCommonExcel::SetSheetIndex(long long index) {
  items_.clear();
  runs_.clear();
  rows_.clear();
  arena_.clear();
  lastCol_ = -1;
  if (!workbook_) throw ExcelError("no workbook file name given");
  if (index < 0 || static_cast<unsigned long long>(index) >= workbook_->SheetNames().size())
    throw ExcelError("the workbook has no sheet at position " + std::to_string(index));
  const auto sheet = static_cast<size_t>(index);
  // Reserving once keeps a large sheet from being copied around while it grows.
  const size_t estimate = workbook_->EstimateCells(sheet);
  items_.reserve(estimate);
  arena_.reserve(estimate * 4);
  Collector col(*this, maxRows_, maxCols_);
  StoppingSink sink(col, stop_.get());
  workbook_->ReadSheet(sheet, sink);
  if (!col.any_) return;
  if (!col.sorted_) SortItems();
  const long long lastRow = std::min<long long>(col.lastRow_, maxRows_);
  lastCol_ = std::min<long long>(col.lastCol_, maxCols_);
  size_t run = 0;
  for (long long r = 0; r <= lastRow; ++r) {
    size_t begin = 0, end = 0;
    if (run < runs_.size() && runs_[run].row == r) {
      begin = runs_[run].begin;
      end = run + 1 < runs_.size() ? runs_[run + 1].begin : items_.size();
      ++run;
    }
    if (!allowFirstColNull_) {
      const bool firstEmpty = begin == end || items_[begin].col != 0 || items_[begin].len == 0;
      if (firstEmpty) continue;
    }
    rows_.emplace_back(begin, end);
  }
}

std::string TdmCommonExcel::DataJson() const {
  std::string out;
  out.reserve(arena_.size() * 2 + rows_.size() * static_cast<size_t>(lastCol_ + 2) * 3 + 2);
  out += '[';
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (i) out += ',';
    out += '[';
    auto [k, end] = rows_[i];
    for (long long c = 0; c <= lastCol_; ++c) {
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
