// Oracle ("Ora") through the ODBC driver the settings name, or the first registered one
// whose name mentions Oracle.
#include "engines/db/odbc_dialect.h"

#include <algorithm>
#include <cctype>

namespace velmora::db {

namespace {

bool Keywords(const ConnectionParams& p, const DbEngineSettings& settings, OdbcKeywords& out,
              std::string& msg) {
  std::string driver = settings.OdbcDriver("Ora");
  if (driver.empty()) {
    for (const auto& d : RegisteredOdbcDrivers()) {
      std::string lower = d;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      if (lower.find("oracle") != std::string::npos) {
        driver = d;
        break;
      }
    }
  } else if (!IsRegisteredOdbcDriver(driver)) {
    driver.clear();
  }
  if (driver.empty()) {
    msg = "The Oracle ODBC driver is not installed: no Oracle driver is registered in odbcinst.ini";
    return false;
  }
  out.emplace_back("DRIVER", driver);
  std::string dbq = p.GetOr("Database");
  std::string server = p.GetOr("Server");
  if (!server.empty()) {
    std::string port = p.GetOr("Port");
    dbq = "//" + server + (port.empty() ? "" : ":" + port) + (dbq.empty() ? "" : "/" + dbq);
  }
  if (!dbq.empty()) out.emplace_back("DBQ", dbq);
  KeywordIfSet(p, "User_Name", "UID", out);
  KeywordIfSet(p, "Password", "PWD", out);
  return true;
}

const OdbcDialect kDialect{&Keywords, false, nullptr, nullptr, {}};

std::unique_ptr<DbConnection> Connect(const ConnectRequest& request, std::string& msg) {
  return ConnectOverOdbc(kDialect, request, msg);
}

}  // namespace

extern const DbKind kOracleKind{"Ora", &Connect, &kDialect};

}  // namespace velmora::db
