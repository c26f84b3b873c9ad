#include "engines/db/db_cursor.h"

namespace velmora::db {

TDbCursor::TDbCursor(std::unique_ptr<TDBBase> base, std::unique_ptr<TResultCursor> result, std::string sql)
    : base_(std::move(base)), result_(std::move(result)), sql_(std::move(sql)) {}

TDbCursor::~TDbCursor() {
  // The result's statement goes before the connection it belongs to.
  result_.reset();
  base_.reset();
}

TDbCursor::TFetch TDbCursor::Fetch(size_t max_rows, std::string& out, std::string& msg,
                                   const std::function<bool()>& stop) {
  msg.clear();
  if (!started_) {
    started_ = true;
    has_row_ = result_->Next(msg);
    if (!msg.empty()) return TFetch::Failed;
  }
  for (size_t n = 0; has_row_ && n < max_rows; ++n) {
    // A stop asked for is seen within a few rows; asking costs an atomic read or two.
    if ((n & 63) == 0 && stop && stop()) return TFetch::Stopped;
    if (n != 0) out += ',';
    TDBBase::AppendRow(out, *result_);
    has_row_ = result_->Next(msg);
    if (!msg.empty()) return TFetch::Failed;
  }
  return has_row_ ? TFetch::Rows : TFetch::Done;
}

}  // namespace velmora::db
