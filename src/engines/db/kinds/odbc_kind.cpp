// Any ODBC data source or registered driver ("ODBC").
#include "engines/db/odbc_dialect.h"

namespace velmora::db {

namespace {

bool Keywords(const ConnectionParams& p, const DbEngineSettings&, OdbcKeywords& out, std::string& msg) {
  auto dsn = p.Get("DataSource");
  auto driver = p.Get("ODBCDriver");
  if (dsn && !dsn->empty()) {
    out.emplace_back("DSN", *dsn);
  } else if (driver && !driver->empty()) {
    // Only drivers registered with the driver manager: a driver given as a library
    // path would load any code the description names.
    if (!IsRegisteredOdbcDriver(*driver)) {
      msg = "The ODBC driver \"" + *driver + "\" is not installed (not registered in odbcinst.ini)";
      return false;
    }
    out.emplace_back("DRIVER", *driver);
  } else {
    msg = "The ODBC connection needs DataSource or ODBCDriver";
    return false;
  }
  KeywordIfSet(p, "Database", "DATABASE", out);
  KeywordIfSet(p, "Server", "SERVER", out);
  KeywordIfSet(p, "Port", "PORT", out);
  KeywordIfSet(p, "User_Name", "UID", out);
  KeywordIfSet(p, "Password", "PWD", out);
  return true;
}

void Options(const ConnectRequest& request, OdbcKeywords& out) {
  // The SQLite ODBC driver reads a whole result into memory before the first row
  // unless it is told to step through it.
  if (request.streaming && ContainsNoCase(request.params.GetOr("ODBCDriver"), "sqlite") &&
      !ContainsNoCase(request.params.GetOr("ODBCAdvanced"), "stepapi"))
    out.emplace_back("StepAPI", "1");
}

const OdbcDialect kDialect{&Keywords, false, nullptr, &Options, {}};

std::unique_ptr<DbConnection> Connect(const ConnectRequest& request, std::string& msg) {
  return ConnectOverOdbc(kDialect, request, msg);
}

}  // namespace

extern const DbKind kOdbcKind{"ODBC", &Connect, &kDialect};

}  // namespace velmora::db
