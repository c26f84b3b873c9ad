// MySQL/MariaDB ("MySQL"): MariaDB's client library, or MariaDB Connector/ODBC when the
// settings ask for it or the description has driver keywords of its own (ODBCAdvanced).
#include "engines/db/mariadb_connection.h"
#include "engines/db/mariadb_login.h"
#include "engines/db/odbc_dialect.h"

#include <string>

namespace velmora::db {

namespace {

bool Keywords(const ConnectionParams& p, const DbEngineSettings& settings, OdbcKeywords& out, std::string&) {
  out.emplace_back("DRIVER", settings.OdbcDriver("MySQL", "MariaDB Unicode"));
  out.emplace_back("SERVER", p.GetOr("Server", "localhost"));
  KeywordIfSet(p, "Port", "PORT", out);
  KeywordIfSet(p, "Database", "DATABASE", out);
  KeywordIfSet(p, "User_Name", "UID", out);
  KeywordIfSet(p, "Password", "PWD", out);
  // Without it the connector talks latin1 and Chinese text comes back as "?".
  out.emplace_back("CHARSET", "utf8mb4");
  return true;
}

void Options(const ConnectRequest& request, OdbcKeywords& out) {
  // MariaDB Connector/ODBC from 3.1.17 on streams a forward-only result instead of
  // holding all of it in memory first; earlier versions ignore the option.
  out.emplace_back("NO_CACHE", "1");
  if (request.settings.read_timeout_seconds > 0)
    out.emplace_back("READ_TIMEOUT", std::to_string(request.settings.read_timeout_seconds));
}

// MariaDB Connector/ODBC trims braced values too: a value with surrounding spaces goes
// through a data source. The connection always talks utf8mb4, and the driver hands
// narrow text over in it as it came from the server.
const OdbcDialect kDialect{&Keywords, true, &HasSurroundingSpace, &Options, {true, true}};

std::unique_ptr<DbConnection> Connect(const ConnectRequest& request, std::string& msg) {
  if (request.settings.mysql_over_odbc || !request.params.GetOr("ODBCAdvanced").empty())
    return ConnectOverOdbc(kDialect, request, msg);
  auto login = MariaDbLoginFrom(request.params, request.settings.read_timeout_seconds, msg);
  if (!login) return nullptr;
  return MariaDbConnection::Connect(std::move(*login), msg);
}

}  // namespace

extern const DbKind kMySqlKind{"MySQL", &Connect, &kDialect};

}  // namespace velmora::db
