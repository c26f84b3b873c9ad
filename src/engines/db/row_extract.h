// RowExtract: one statement and its kind of selection ("All" or any other text for the
// first row only) run on a DbSession. A failure the engine gave a reason for is
// kStatementFailed with the text a failed statement is answered with
// (StatementFailureText), a failed connection included; one without a reason is
// kConnectFailed with no message. The DbSession is not owned.
#pragma once

#include "common/json_text.h"
#include "common/status.h"
#include "engines/db/connection_params.h"
#include "engines/db/db_session.h"

#include <memory>
#include <string>

namespace velmora::db {

// "sql:[" statement "]" CR LF "msg:[" engine message "]".
std::string StatementFailureText(const std::string& sql, const std::string& msg);

class RowExtract {
 public:
  explicit RowExtract(DbSession& base) : db_(base) {}

  void SetSQL(const std::string& sql, const std::string& select_type) {
    sql_ = sql;
    select_type_ = select_type;
  }
  // Applies the description (its JSON text) and connects. An empty description fails
  // without a reason.
  Status SetConfig(const std::string& connection_str);
  // The same with the description as the request holds it (an object, or a string
  // holding its text); it is parsed here, once.
  Status Connect(const Json& description);
  Status TestConnection() { return db_.Init(); }
  // The row array ("All": every row, anything else: the first row); empty text for an
  // empty statement.
  Result<std::string> GetJson();
  Result<std::string> GetFields();
  // Runs the statement and leaves its rows to be read (DbSession::OpenCursor).
  Result<std::unique_ptr<ResultCursor>> OpenCursor();

 private:
  // The failure as RowExtract reports it (see above); ok stays ok.
  Status Checked(const Status& status) const;

  DbSession& db_;
  std::string sql_;
  std::string select_type_;
};

}  // namespace velmora::db
