// A database connection through unixODBC and the result cursor that reads from it.
#pragma once

#include "engines/db/odbc_handles.h"
#include "engines/db/result_cursor.h"

#include <memory>
#include <string>

namespace velmora::db {

class TOdbcConnection : public TDbConnection {
 public:
  // Connects with a complete connection string. Null with msg set on failure; secret
  // (the password) is removed from any message. block_fetch: the driver reports
  // column sizes reliably, so rows may be fetched in blocks into bound arrays.
  static std::unique_ptr<TOdbcConnection> Connect(const std::string& connection_string, const std::string& secret,
                                                  bool block_fetch, std::string& msg);

  std::unique_ptr<TResultCursor> Open(const std::string& sql, size_t max_rows, std::string& msg) override;

 private:
  TOdbcConnection() = default;
  TOdbcEnv env_;
  TOdbcDbc dbc_;
  std::string secret_;
  bool block_fetch_ = false;
};

}  // namespace velmora::db
