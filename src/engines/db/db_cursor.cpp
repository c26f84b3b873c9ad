#include "engines/db/db_cursor.h"

namespace velmora::db {

DbCursor::DbCursor(std::unique_ptr<DbSession> base, std::unique_ptr<ResultCursor> result, std::string sql)
    : base_(std::move(base)), result_(std::move(result)), sql_(std::move(sql)) {}

DbCursor::~DbCursor() {
  // The result's statement goes before the connection it belongs to.
  result_.reset();
  base_.reset();
}

DbCursor::FetchResult DbCursor::Fetch(size_t max_rows, std::string& out, std::string& msg,
                                   const std::function<bool()>& stop) {
  msg.clear();
  if (!started_) {
    started_ = true;
    has_row_ = result_->Next(msg);
    if (!msg.empty()) return FetchResult::kFailed;
  }
  for (size_t n = 0; has_row_ && n < max_rows; ++n) {
    // A stop asked for is seen within a few rows; asking costs an atomic read or two.
    if ((n & 63) == 0 && stop && stop()) return FetchResult::kStopped;
    if (n != 0) out += ',';
    DbSession::AppendRow(out, *result_);
    has_row_ = result_->Next(msg);
    if (!msg.empty()) return FetchResult::kFailed;
  }
  return has_row_ ? FetchResult::kRows : FetchResult::kDone;
}

}  // namespace velmora::db
