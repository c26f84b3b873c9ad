// A database connection through unixODBC and the result cursor that reads from it.
#pragma once

#include "engines/db/db_connection.h"
#include "engines/db/odbc_cancel.h"
#include "engines/db/odbc_connection_string.h"
#include "engines/db/odbc_handles.h"

#include <memory>
#include <string>

namespace velmora::db {

// How the results of a connection are read.
struct OdbcReadOptions {
  // The driver reports column sizes reliably (a longer value is reported, never cut
  // silently), so rows may be fetched in blocks into bound arrays.
  bool block_fetch = false;
  // The connection's character set is UTF-8 and the driver gives text asked for as
  // narrow characters in it unchanged: text is read that way, which spares the driver
  // a conversion to UTF-16 for every value.
  bool utf8_text = false;
};

class OdbcConnection : public DbConnection {
 public:
  // Connects with a complete connection string. Null with msg set on failure; secret
  // (the password) is removed from any message.
  static std::unique_ptr<OdbcConnection> Connect(const std::string& connection_string,
                                                 const std::string& secret, OdbcReadOptions options,
                                                 std::string& msg);
  // Connects through a data source of its own holding the login's keywords, the user
  // and password given to SQLConnect apart (no quoting can mangle them).
  static std::unique_ptr<OdbcConnection> Connect(const OdbcDsnLogin& login, OdbcReadOptions options,
                                                 std::string& msg);

  std::unique_ptr<ResultCursor> Open(const std::string& sql, size_t max_rows, std::string& msg) override;
  // SQLCancel of the running statement, on a thread of its own.
  void Interrupt() override { cancel_->Cancel(); }

 private:
  OdbcConnection() = default;
  // Allocates the handles and logs in with connect (SQLDriverConnect or SQLConnect on
  // the connection handle). Null with msg set on failure.
  template <class Login>
  static std::unique_ptr<OdbcConnection> LogIn(const std::string& secret, OdbcReadOptions options,
                                               Login connect, std::string& msg);
  OdbcEnv env_;
  OdbcDbc dbc_;
  std::string secret_;
  OdbcReadOptions options_;
  std::shared_ptr<OdbcCancelGate> cancel_ = std::make_shared<OdbcCancelGate>();
};

}  // namespace velmora::db
