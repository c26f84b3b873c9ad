// A MySQL/MariaDB connection read through MariaDB's client library, and the cursors it
// opens. Results are streamed (mysql_use_result): only the current row is held, where
// the Debian ODBC driver holds a whole result before its first row. A result left
// before its end ends the network session at once instead of reading the rest of the
// rows; the next statement then opens a new session.
#pragma once

#include "engines/db/db_connection.h"
#include "engines/db/mariadb_cancel.h"
#include "engines/db/mariadb_handles.h"
#include "engines/db/mariadb_login.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::db {

class MariaDbConnection : public DbConnection {
 public:
  // Connects. Null with msg set on failure (the password never in msg).
  static std::unique_ptr<MariaDbConnection> Connect(MariaDbLogin login, std::string& msg);

  // One cursor at a time: a result must be destroyed before the next Open.
  std::unique_ptr<ResultCursor> Open(const std::string& sql, size_t max_rows, std::string& msg) override;
  // The columns from the prepared statement, without running it; statements whose
  // preparation tells no columns (CALL) are run as Open runs them.
  std::optional<std::vector<FieldDef>> Describe(const std::string& sql, std::string& msg) override;
  // KILL QUERY over a second connection, on a thread of its own.
  void Interrupt() override { cancel_->Cancel(); }

  // Called by a cursor left before its end (or failed): ends the session without
  // reading on, freeing result (the cursor's) in between.
  void Abandon(MysqlResult& result);
  // The last error of the session, worded as the ODBC driver words it.
  std::string Error() const { return MariaDbError(session_.get(), login_.password); }
  MYSQL* Session() const { return session_.get(); }
  MariaDbCancelGate& CancelGate() const { return *cancel_; }

 private:
  explicit MariaDbConnection(MariaDbLogin login);
  // A session to run the next statement on: a new one after Abandon.
  bool Ready(std::string& msg);

  MariaDbLogin login_;
  MysqlHandle session_;
  std::shared_ptr<MariaDbCancelGate> cancel_;
};

}  // namespace velmora::db
