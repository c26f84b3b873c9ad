// How a connection description reaches an ODBC driver: a connection string, or a data
// source of the connection's own where the string cannot carry a value as given. Each
// ODBC kind (kinds/) says what its driver is given; the writing is shared here.
#pragma once

#include "engines/db/connection_params.h"
#include "engines/db/db_engine_settings.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::db {

// A value as it may stand in an ODBC connection string: as it is when it holds nothing
// special, otherwise in braces with "}" doubled, so it can never end early or add a
// keyword. Nullopt for text that no connection string can carry (a NUL character).
std::optional<std::string> QuoteOdbcValue(std::string_view value);

// A login through a data source of its own (OdbcPrivateDsn): the keywords the data
// source holds, and the user and password, which go to SQLConnect as its own arguments.
struct OdbcDsnLogin {
  std::vector<std::pair<std::string, std::string>> keywords;
  std::string user;
  std::string password;
};

// A value some driver's connection string cannot carry as given goes to a data source
// of the connection's own instead: for SQL Server a value holding "}" (FreeTDS 1.3
// leaves the "}}" of a braced value doubled), for MySQL/MariaDB through ODBC a value
// with surrounding spaces (MariaDB Connector/ODBC trims braced values too). Nullopt when
// the connection string carries the description (other kinds always), or with msg set
// when the description cannot make a login either way.
std::optional<OdbcDsnLogin> DsnLogin(const ConnectionParams& params, const DbEngineSettings& settings,
                                     std::string& msg);

// The connection string for the description's ODBC kind (MySQL, MSSQL, ODBC, Ora). Empty
// with msg set when the description cannot make one (unknown or non-ODBC kind, missing
// driver, a forbidden keyword in ODBCAdvanced, an unquotable value).
std::string BuildOdbcConnectionString(const ConnectionParams& params, const DbEngineSettings& settings,
                                      std::string& msg);

// Names of the ODBC drivers registered with the driver manager.
std::vector<std::string> RegisteredOdbcDrivers();

}  // namespace velmora::db
