#include "engines/db/mariadb_connection.h"

#include "engines/db/mariadb_types.h"

#include <mysqld_error.h>

#include <vector>

namespace velmora::db {

namespace {

std::vector<FieldDef> FieldsOf(MYSQL_RES* result) {
  const unsigned count = mysql_num_fields(result);
  const MYSQL_FIELD* fields = mysql_fetch_fields(result);
  std::vector<FieldDef> out(count);
  for (unsigned c = 0; c < count; ++c) {
    out[c].name.assign(fields[c].name, fields[c].name_length);
    out[c].kind = MariaDbFieldKind(fields[c]);
  }
  return out;
}

// Rows straight off the network, one at a time. Keeps the connection's cancel gate
// armed while it lives.
class MariaDbCursor : public ResultCursor {
 public:
  MariaDbCursor(MariaDbConnection& connection, MysqlResult result, size_t max_rows)
      : connection_(connection),
        result_(std::move(result)),
        fields_(FieldsOf(result_.get())),
        max_rows_(max_rows) {}

  ~MariaDbCursor() override {
    if (!finished_ || failed_) {
      connection_.Abandon(result_);
    } else {
      result_.reset();
      // Results that follow (a procedure's status) must be read before the next
      // statement; none of them is answered.
      MYSQL* session = connection_.Session();
      while (mysql_more_results(session) && mysql_next_result(session) == 0)
        if (MYSQL_RES* more = mysql_use_result(session)) mysql_free_result(more);
    }
    connection_.CancelGate().Disarm();
  }

  const std::vector<FieldDef>& Fields() const override { return fields_; }

  bool Next(std::string& msg) override {
    if (finished_) return false;
    if (max_rows_ != 0 && rows_ >= max_rows_) return false;
    row_ = mysql_fetch_row(result_.get());
    if (row_ == nullptr) {
      // Null is the end of the rows or an error that came instead of the next row (a
      // statement failing part way, a connection cut): only the error number tells.
      finished_ = true;
      if (mysql_errno(connection_.Session()) != 0) {
        msg = connection_.Error();
        failed_ = true;
        return false;
      }
      failed_ = !ReadFollowingResults(msg);
      return false;
    }
    lengths_ = mysql_fetch_lengths(result_.get());
    ++rows_;
    return true;
  }

  CellValue Cell(size_t column) override {
    return MariaDbCell(fields_[column].kind, row_[column], lengths_[column]);
  }

 private:
  // Results that follow (the rest of a procedure) are read to their end before the
  // result counts as read: an error among them fails it. None of them is answered.
  bool ReadFollowingResults(std::string& msg) {
    result_.reset();
    MYSQL* session = connection_.Session();
    while (mysql_more_results(session)) {
      const int next = mysql_next_result(session);
      if (next < 0) break;
      if (next > 0) {
        msg = connection_.Error();
        return false;
      }
      MysqlResult more(mysql_use_result(session));
      if (!more) {
        if (mysql_errno(session) == 0) continue;
        msg = connection_.Error();
        return false;
      }
      while (mysql_fetch_row(more.get()) != nullptr) {
      }
      if (mysql_errno(session) != 0) {
        msg = connection_.Error();
        return false;
      }
    }
    return true;
  }

  MariaDbConnection& connection_;
  MysqlResult result_;
  std::vector<FieldDef> fields_;
  size_t max_rows_ = 0;
  size_t rows_ = 0;
  bool finished_ = false;  // every row was read, or reading failed
  bool failed_ = false;
  MYSQL_ROW row_ = nullptr;
  unsigned long* lengths_ = nullptr;
};

}  // namespace

MariaDbConnection::MariaDbConnection(MariaDbLogin login)
    : login_(std::move(login)), cancel_(std::make_shared<MariaDbCancelGate>(login_)) {}

std::unique_ptr<MariaDbConnection> MariaDbConnection::Connect(MariaDbLogin login, std::string& msg) {
  std::unique_ptr<MariaDbConnection> connection(new MariaDbConnection(std::move(login)));
  if (!connection->Ready(msg)) return nullptr;
  return connection;
}

bool MariaDbConnection::Ready(std::string& msg) {
  if (session_) return true;
  session_ = MariaDbConnect(login_, msg);
  return session_ != nullptr;
}

void MariaDbConnection::Abandon(MysqlResult& result) {
  if (!session_) return;
  // Shuts the socket down: the server stops at its next write, and freeing the result
  // (before the session it points to) finds nothing more to read.
  mariadb_cancel(session_.get());
  result.reset();
  session_.reset();
}

std::unique_ptr<ResultCursor> MariaDbConnection::Open(const std::string& sql, size_t max_rows,
                                                      std::string& msg) {
  if (!Ready(msg)) return nullptr;
  MYSQL* session = session_.get();
  if (!cancel_->Arm(mysql_thread_id(session))) {
    msg = "The statement was cancelled";
    return nullptr;
  }
  auto fail = [&](std::string text) -> std::unique_ptr<ResultCursor> {
    msg = std::move(text);
    cancel_->Disarm();
    MysqlResult none;
    Abandon(none);  // whatever is left of the statement goes with the session
    return nullptr;
  };
  if (mysql_real_query(session, sql.data(), sql.size()) != 0) return fail(Error());
  // The first result that has columns (a procedure may begin with row counts).
  while (mysql_field_count(session) == 0) {
    const int next = mysql_next_result(session);
    if (next < 0) return fail("The statement returns no result set");
    if (next > 0) return fail(Error());
  }
  MysqlResult result(mysql_use_result(session));
  if (!result) return fail(Error());
  return std::make_unique<MariaDbCursor>(*this, std::move(result), max_rows);
}

std::optional<std::vector<FieldDef>> MariaDbConnection::Describe(const std::string& sql, std::string& msg) {
  if (!Ready(msg)) return std::nullopt;
  MysqlStatement statement(mysql_stmt_init(session_.get()));
  if (!statement) {
    msg = Error();
    return std::nullopt;
  }
  if (mysql_stmt_prepare(statement.get(), sql.data(), sql.size()) == 0) {
    if (MysqlResult columns{mysql_stmt_result_metadata(statement.get())}) return FieldsOf(columns.get());
  } else if (mysql_stmt_errno(statement.get()) != ER_UNSUPPORTED_PS) {
    msg = MariaDbError(session_.get(), login_.password, mysql_stmt_error(statement.get()));
    return std::nullopt;
  }
  statement.reset();
  return DbConnection::Describe(sql, msg);
}

}  // namespace velmora::db
