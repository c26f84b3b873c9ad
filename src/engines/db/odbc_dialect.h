// OdbcDialect: what one ODBC kind's driver is given (its keywords, whether it reads
// braced values, which values it cannot take in a connection string, options after the
// page's own) and how its rows are read. Written once per kind under kinds/; the
// connection string, the private data source and the connect itself are shared.
#pragma once

#include "engines/db/db_kinds.h"
#include "engines/db/odbc_connection.h"
#include "engines/db/odbc_connection_string.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::db {

using OdbcKeywords = std::vector<std::pair<std::string, std::string>>;

struct OdbcDialect {
  // The kind's keywords from the description, in connection-string order (DRIVER or
  // DSN first; UID and PWD for the login). False with msg set when it cannot make them.
  bool (*keywords)(const ConnectionParams& params, const DbEngineSettings& settings, OdbcKeywords& out,
                   std::string& msg);
  // The driver reads {braced} values (verified for MariaDB Connector/ODBC and FreeTDS).
  // Other drivers may not (SQLite's does not), so there a value that would need braces
  // is refused rather than sent in a form the driver could split into further keywords.
  bool braces_ok = false;
  // A value the driver's connection string cannot carry as given: the login goes
  // through a data source of its own instead. Null: the string carries every value.
  bool (*needs_own_dsn)(std::string_view value) = nullptr;
  // Keywords the engine adds after the page's ODBCAdvanced; null: none.
  void (*options)(const ConnectRequest& request, OdbcKeywords& out) = nullptr;
  OdbcReadOptions read;
};

std::optional<OdbcDsnLogin> DsnLogin(const OdbcDialect& dialect, const ConnectionParams& params,
                                     const DbEngineSettings& settings, std::string& msg);
std::string BuildOdbcConnectionString(const OdbcDialect& dialect, const ConnectionParams& params,
                                      const DbEngineSettings& settings, std::string& msg);
// Connects through the dialect's driver: a data source of its own when a value needs
// one, else the connection string, each with the dialect's options.
std::unique_ptr<DbConnection> ConnectOverOdbc(const OdbcDialect& dialect, const ConnectRequest& request,
                                              std::string& msg);

// Appends the parameter's value under key when the description sets it (not empty).
void KeywordIfSet(const ConnectionParams& params, std::string_view param, const char* key, OdbcKeywords& out);
bool IsRegisteredOdbcDriver(const std::string& name);
std::string TrimSpace(std::string_view text);
// Whether value starts or ends with white space.
bool HasSurroundingSpace(std::string_view value);

}  // namespace velmora::db
