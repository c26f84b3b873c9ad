// StoppingSink: passes a sheet's cells on to another sink and ends the read (ExcelStopped)
// when the stop signal is stopped, checked once per row so a cancelled load of a large
// sheet stops within a row.
#pragma once

#include <cstdint>

#include "common/stop_signal.h"
#include "engines/excel/cell.h"
#include "engines/excel/excel_error.h"

namespace velmora::excel {

class StoppingSink : public CellSink {
 public:
  // Neither is owned; a null stop never stops.
  StoppingSink(CellSink& next, const StopSignal* stop) : next_(next), stop_(stop) {}

  void OnCell(const Cell& cell) override {
    if (cell.row != row_) {
      row_ = cell.row;
      if (stop_ && stop_->Stopped()) throw ExcelStopped();
    }
    next_.OnCell(cell);
  }

 private:
  CellSink& next_;
  const StopSignal* stop_;
  uint32_t row_ = UINT32_MAX;
};

}  // namespace velmora::excel
