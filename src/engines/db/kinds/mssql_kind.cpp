// SQL Server ("MSSQL") through FreeTDS, or the ODBC driver the settings name.
#include "engines/db/odbc_dialect.h"

namespace velmora::db {

namespace {

bool Keywords(const ConnectionParams& p, const DbEngineSettings& settings, OdbcKeywords& out, std::string&) {
  out.emplace_back("DRIVER", settings.OdbcDriver("MSSQL", "FreeTDS"));
  std::string server = p.GetOr("Server", "localhost");
  std::string port = p.GetOr("Port");
  // "host,port" is the usual SQL Server way of naming a port.
  if (auto comma = server.find(','); comma != std::string::npos) {
    if (port.empty()) port = TrimSpace(server.substr(comma + 1));
    server = TrimSpace(server.substr(0, comma));
  }
  out.emplace_back("SERVER", server);
  if (!port.empty()) out.emplace_back("PORT", port);
  KeywordIfSet(p, "Database", "DATABASE", out);
  KeywordIfSet(p, "User_Name", "UID", out);
  KeywordIfSet(p, "Password", "PWD", out);
  out.emplace_back("TDS_Version", "7.4");
  out.emplace_back("ClientCharset", "UTF-8");
  return true;
}

// FreeTDS 1.3 leaves the "}}" of a braced value doubled: a value holding "}" goes
// through a data source.
bool HoldsClosingBrace(std::string_view value) { return value.find('}') != std::string_view::npos; }

const OdbcDialect kDialect{&Keywords, true, &HoldsClosingBrace, nullptr, {true, false}};

std::unique_ptr<DbConnection> Connect(const ConnectRequest& request, std::string& msg) {
  return ConnectOverOdbc(kDialect, request, msg);
}

}  // namespace

extern const DbKind kMssqlKind{"MSSQL", &Connect, &kDialect};

}  // namespace velmora::db
