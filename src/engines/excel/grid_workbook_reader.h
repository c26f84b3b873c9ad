// The generic sheet reader: a sheet chosen by position read as a grid of cell texts, rows
// and columns from index 0 up to the used range, capped by MaxRows and MaxCols. Owns its
// workbook; Data keeps the collected texts (shared strings are referenced, not copied).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/status.h"
#include "common/stop_signal.h"
#include "engines/excel/cell.h"
#include "engines/excel/workbook.h"

namespace velmora::excel {

class GridWorkbookReader {
 public:
  explicit GridWorkbookReader(WorkbookOptions options = {});
  ~GridWorkbookReader();
  GridWorkbookReader(const GridWorkbookReader&) = delete;
  GridWorkbookReader& operator=(const GridWorkbookReader&) = delete;

  // Reads the workbook; the failure when it cannot.
  Status SetFileName(const std::string& path);
  // When stop is stopped, a sheet being read ends between rows (Canceled).
  void SetStopSignal(StopSignalPtr stop) { stop_ = std::move(stop); }
  void SetMaxRows(long long v) { max_rows_ = v; }
  void SetMaxCols(long long v) { max_cols_ = v; }
  void SetAllowFirstColNull(bool v) { allow_first_col_null_ = v; }
  // Reads the sheet at that position into Data. InvalidInput without a workbook, for a
  // position without a sheet, or for a damaged sheet.
  Status SetSheetIndex(long long index);

  long long MaxRows() const { return max_rows_; }
  long long MaxCols() const { return max_cols_; }
  bool AllowFirstColNull() const { return allow_first_col_null_; }

  // Data: the rows kept, each of (last column + 1) texts.
  size_t RowCount() const { return rows_.size(); }
  // Compact JSON text of Data: an array of arrays of strings, escaped for the pages.
  std::string DataJson() const;

 private:
  // One kept cell: 16 bytes, its row given by the run it belongs to.
  struct Item {
    uint64_t ref;  // the text: a pointer into the workbook (stable) or an offset in arena_
    uint32_t len;
    uint16_t col;
    uint16_t stable;
  };
  struct RowRun {
    uint32_t row;
    size_t begin;  // first item of the row; the row ends where the next run begins
  };
  class Collector;
  // SetSheetIndex's work; throws ExcelError.
  void ReadSheet(size_t sheet);
  void SortItems();

  WorkbookOptions options_;
  std::unique_ptr<Workbook> workbook_;
  StopSignalPtr stop_;
  long long max_rows_ = 30000;
  long long max_cols_ = 999;
  bool allow_first_col_null_ = true;
  // Data: the kept cells in row runs, and the kept rows of the answer.
  std::vector<Item> items_;
  std::vector<RowRun> runs_;
  std::vector<std::pair<size_t, size_t>> rows_;  // item range of each kept row, or an empty range
  long long last_col_ = -1;
  std::string arena_;
};

}  // namespace velmora::excel
