// The page's connection description (a JSON object of connection-definition parameters)
// and its translation into an ODBC connection string for each database family.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ansi_code_page.h"
#include "common/json_text.h"

namespace velmora::db {

enum class DbFamily { kMySql, kMssql, kOdbc, kOra, kMSAcc };

// ODBC driver names per family; the defaults are the names Debian's driver packages
// register in odbcinst.ini. An empty Oracle name means: the first registered driver
// whose name mentions Oracle.
struct OdbcDriverNames {
  std::string mysql = "MariaDB Unicode";
  std::string mssql = "FreeTDS";
  std::string oracle;
  // The Windows code page of 8-bit text whose file does not record one reliably (Access
  // 97 files, old workbooks without a CODEPAGE record).
  int jet3_code_page = kDefaultAnsiCodePage;
  // Seconds a driver that has a read time-out (MariaDB's) waits for the server before
  // failing ("database.readTimeout"); 0, the default, never cuts a long statement.
  int read_timeout_seconds = 0;
  // MySQL/MariaDB through the ODBC driver instead of MariaDB's client library (the
  // library streams results; Debian 12's driver holds each whole result first). The
  // driver is always used for a description with ODBCAdvanced: its keywords are the
  // driver's.
  bool mysql_over_odbc = false;
};

class ConnectionParams {
 public:
  // Parses the description text: a JSON object, or a JSON string holding one. Each
  // member becomes one name/value pair (strings as their text, other values as their
  // JSON text). False with msg set when the text is not such an object.
  bool Parse(const std::string& description, std::string& msg);
  // The same from a description already parsed: the object itself, or a string holding
  // its text.
  bool FromJson(const Json& description, std::string& msg);

  // Value of a parameter; names are matched without regard to letter case.
  std::optional<std::string> Get(std::string_view name) const;
  std::string GetOr(std::string_view name, std::string fallback = {}) const;

  // The family named by DriverID; nullopt with msg set when it names none.
  std::optional<DbFamily> Family(std::string& msg) const;

  const std::vector<std::pair<std::string, std::string>>& Items() const { return items_; }

 private:
  bool TakeMembers(const Json* description, std::string& msg);

  std::vector<std::pair<std::string, std::string>> items_;
};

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
// the connection string carries the description (other families always), or with msg
// set when the description cannot make a login either way.
std::optional<OdbcDsnLogin> DsnLogin(const ConnectionParams& params, DbFamily family, const OdbcDriverNames& drivers,
                                     std::string& msg);

// Names of the ODBC drivers registered with the driver manager.
std::vector<std::string> RegisteredOdbcDrivers();

// The connection string for the ODBC-based families (MySQL, MSSQL, ODBC, Ora). Empty
// with msg set when the description cannot make one (missing driver, a forbidden
// keyword in ODBCAdvanced, an unquotable value).
std::string BuildOdbcConnectionString(const ConnectionParams& params, DbFamily family,
                                      const OdbcDriverNames& drivers, std::string& msg);

// Whether text holds part, ASCII letters compared without case (driver names, options).
bool ContainsNoCase(std::string_view text, std::string_view part);

// Replaces every occurrence of secret in text (when secret is not empty).
void ScrubSecret(std::string& text, const std::string& secret);

}  // namespace velmora::db
