#include "engines/excel/dm_common_excel.h"

#include <algorithm>

#include "common/json_text.h"
#include "engines/excel/excel_error.h"

namespace velmora::excel {

// Keeps the cells inside the caps and notes the used range of the whole sheet.
class TdmCommonExcel::Collector : public CellSink {
 public:
  Collector(TdmCommonExcel& owner, long long rowCap, long long colCap)
      : o_(owner), rowCap_(rowCap), colCap_(std::max(colCap, 0LL)) {}

  void OnCell(const Cell& c) override {
    any_ = true;
    if (c.row > lastRow_) lastRow_ = c.row;
    if (c.col > lastCol_) lastCol_ = c.col;
    if (static_cast<long long>(c.row) > rowCap_ || static_cast<long long>(c.col) > colCap_) return;
    Item it{c.row, c.col, nullptr, 0, c.text.size()};
    if (c.textStable) {
      it.stable = c.text.data();
    } else {
      it.off = o_.arena_.size();
      o_.arena_.append(c.text);
    }
    if (!o_.items_.empty()) {
      const Item& prev = o_.items_.back();
      if (prev.row > it.row || (prev.row == it.row && prev.col >= it.col)) sorted_ = false;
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

TdmCommonExcel::TdmCommonExcel() = default;
TdmCommonExcel::~TdmCommonExcel() = default;

void TdmCommonExcel::SetFileName(const std::string& path) { workbook_ = OpenWorkbook(path); }

void TdmCommonExcel::SetSheetIndex(long long index) {
  items_.clear();
  rows_.clear();
  rowIndex_.clear();
  arena_.clear();
  lastCol_ = -1;
  if (!workbook_) throw ExcelError("no workbook file name given");
  if (index < 0 || static_cast<unsigned long long>(index) >= workbook_->SheetNames().size())
    throw ExcelError("the workbook has no sheet at position " + std::to_string(index));
  Collector col(*this, maxRows_, maxCols_);
  workbook_->ReadSheet(static_cast<size_t>(index), col);
  if (!col.any_) return;
  if (!col.sorted_) {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const Item& a, const Item& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
  }
  // Of two cells at one position the later in the file stays.
  if (!col.sorted_) {
    std::vector<Item> unique;
    unique.reserve(items_.size());
    for (const Item& it : items_) {
      if (!unique.empty() && unique.back().row == it.row && unique.back().col == it.col) unique.back() = it;
      else unique.push_back(it);
    }
    items_.swap(unique);
  }
  const long long lastRow = std::min<long long>(col.lastRow_, maxRows_);
  lastCol_ = std::min<long long>(col.lastCol_, maxCols_);
  size_t k = 0;
  for (long long r = 0; r <= lastRow; ++r) {
    const size_t begin = k;
    while (k < items_.size() && items_[k].row == r) ++k;
    if (!allowFirstColNull_) {
      const bool firstEmpty = begin == k || items_[begin].col != 0 || items_[begin].len == 0;
      if (firstEmpty) continue;
    }
    rows_.emplace_back(begin, k);
    rowIndex_.push_back(static_cast<uint32_t>(r));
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
        const char* p = it.stable ? it.stable : arena_.data() + it.off;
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
