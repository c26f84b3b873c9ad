// RowExtract: one statement and its kind of selection ("All" or any other text for the
// first row only) run on a DbSession. Reports a failure the engine's way (false, null or
// empty text, with msg set), msg then holding the text a failed statement is answered
// with (StatementFailureText). The DbSession is not owned.
#pragma once

#include "common/json_text.h"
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
  // Applies the description (its JSON text) and connects. False with msg empty for an
  // empty description or a connection that failed without saying why; false with the
  // failure text in msg when the engine said why.
  bool SetConfig(const std::string& connection_str, std::string& msg);
  // The same with the description as the request holds it (an object, or a string
  // holding its text); it is parsed here, once.
  bool Connect(const Json& description, std::string& msg);
  bool TestConnection(std::string& msg) { return db_.Init(msg); }
  // The row array ("All": every row, anything else: the first row). Empty text for an
  // empty statement, or with the failure text in msg when the statement fails.
  std::string GetJson(std::string& msg);
  std::string GetFields(std::string& msg);
  // Runs the statement and leaves its rows to be read (DbSession::OpenCursor). Null
  // with the failure text in msg when it fails.
  std::unique_ptr<ResultCursor> OpenCursor(std::string& msg);

 private:
  // ok when the engine left msg empty; otherwise false, msg turned into the failure text.
  bool Checked(bool ok, std::string& msg) const;

  DbSession& db_;
  std::string sql_;
  std::string select_type_;
};

}  // namespace velmora::db
