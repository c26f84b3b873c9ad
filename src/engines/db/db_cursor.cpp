#include "engines/db/db_cursor.h"

#include <algorithm>

namespace velmora::db {

DbCursor::DbCursor(std::unique_ptr<DbSession> base, std::unique_ptr<ResultCursor> result, std::string sql)
    : base_(std::move(base)), result_(std::move(result)), sql_(std::move(sql)) {}

DbCursor::~DbCursor() {
  // The result's statement goes before the connection it belongs to.
  result_.reset();
  base_.reset();
}

Result<DbCursor::FetchResult> DbCursor::Fetch(size_t max_rows, std::string& out,
                                              const std::function<bool()>& stop) {
  std::string msg;
  if (stop && stop()) return FetchResult::kStopped;
  size_t n = 0;
  if (const size_t buffered = ahead_ends_.size() - ahead_first_; buffered != 0) {
    const size_t take = std::min(buffered, max_rows);
    size_t from = ahead_first_ == 0 ? 0 : ahead_ends_[ahead_first_ - 1];
    for (; n < take; ++n) {
      if (n != 0) out += ',';
      const size_t to = ahead_ends_[ahead_first_ + n];
      out.append(ahead_, from, to - from);
      from = to;
    }
    ahead_first_ += take;
    if (ahead_first_ != ahead_ends_.size()) return FetchResult::kRows;
    ahead_.clear();
    ahead_ends_.clear();
    ahead_first_ = 0;
  }
  if (ahead_failure_) {
    // The failure came with the step after the last row answered: this batch's.
    Status failure = Status::StatementFailed(std::move(*ahead_failure_));
    ahead_failure_.reset();
    return failure;
  }
  if (!started_) {
    started_ = true;
    has_row_ = result_->Next(msg);
    if (!msg.empty()) return Status::StatementFailed(std::move(msg));
  }
  for (; has_row_ && n < max_rows; ++n) {
    // A stop asked for is seen within a few rows; asking costs an atomic read or two.
    if ((n & 63) == 0 && n != 0 && stop && stop()) return FetchResult::kStopped;
    if (n != 0) out += ',';
    DbSession::AppendRow(out, *result_);
    has_row_ = result_->Next(msg);
    if (!msg.empty()) return Status::StatementFailed(std::move(msg));
  }
  return has_row_ ? FetchResult::kRows : FetchResult::kDone;
}

void DbCursor::ReadAhead(size_t max_rows, const std::function<bool()>& stop) {
  if (ahead_failure_) return;
  if (ahead_first_ != 0) {  // rows answered already make room
    const size_t answered = ahead_ends_[ahead_first_ - 1];
    ahead_.erase(0, answered);
    ahead_ends_.erase(ahead_ends_.begin(), ahead_ends_.begin() + static_cast<std::ptrdiff_t>(ahead_first_));
    for (size_t& end : ahead_ends_) end -= answered;
    ahead_first_ = 0;
  }
  std::string msg;
  if (!started_) {
    started_ = true;
    has_row_ = result_->Next(msg);
    if (!msg.empty()) {
      ahead_failure_ = std::move(msg);
      return;
    }
  }
  for (size_t n = 0; has_row_ && n < max_rows; ++n) {
    if ((n & 63) == 0 && stop && stop()) return;
    DbSession::AppendRow(ahead_, *result_);
    ahead_ends_.push_back(ahead_.size());
    has_row_ = result_->Next(msg);
    if (!msg.empty()) {
      ahead_failure_ = std::move(msg);
      return;
    }
  }
}

}  // namespace velmora::db
