// DbCursor: a statement's result kept open between requests and read in batches. Owns
// the engine (and so the connection) the statement runs on and the result being read;
// one row is always read ahead, so the batch that carries the last row knows it is the
// last. ReadAhead reads the next batch into the cursor's own buffer while the page
// works on the last one; Fetch answers from it first, exactly as if the rows were read
// then. Used by one thread at a time (the caller hands it between threads).
#pragma once

#include "common/status.h"
#include "engines/db/db_session.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::db {

class DbCursor {
 public:
  DbCursor(std::unique_ptr<DbSession> base, std::unique_ptr<ResultCursor> result, std::string sql);
  ~DbCursor();
  DbCursor(const DbCursor&) = delete;
  DbCursor& operator=(const DbCursor&) = delete;

  enum class FetchResult { kRows, kDone, kStopped };

  // Appends up to max_rows rows, comma-separated row arrays written as "all" writes
  // them, to out. Done: the last row is in out (there is nothing more to read); Rows:
  // more rows follow; Stopped: stop() said so (asked every few rows), out then holds a
  // part of the batch. A driver failure is kStatementFailed with the driver's text.
  Result<FetchResult> Fetch(size_t max_rows, std::string& out, const std::function<bool()>& stop);

  // Reads up to max_rows further rows (beside those already read ahead) for the next
  // Fetch. Stops early, keeping the rows read, when stop() says so; a driver failure is
  // kept and answered by the Fetch that takes the last row read before it.
  void ReadAhead(size_t max_rows, const std::function<bool()>& stop);

  // Called from another thread while Fetch may run: a fetch waiting for the server
  // ends soon as Failed. Returns at once.
  void Interrupt() { base_->Interrupt(); }

  // The column list as "define" answers it.
  std::string FieldsJson() const { return DbSession::FieldsJson(result_->Fields()); }
  const std::string& Sql() const { return sql_; }

 private:
  // Declared first, destroyed last: the result uses its connection.
  std::unique_ptr<DbSession> base_;
  std::unique_ptr<ResultCursor> result_;
  std::string sql_;
  bool started_ = false;
  bool has_row_ = false;  // the row read ahead is the result's current row
  // Rows read ahead, as Fetch writes them: ahead_ holds them one after another, row k
  // ending at ahead_ends_[k]; those before ahead_first_ are answered already.
  std::string ahead_;
  std::vector<size_t> ahead_ends_;
  size_t ahead_first_ = 0;
  std::optional<std::string> ahead_failure_;  // the driver's text after the last row read ahead
};

}  // namespace velmora::db
