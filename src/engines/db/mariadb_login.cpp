#include "engines/db/mariadb_login.h"

#include <charconv>
#include <mutex>

namespace velmora::db {

namespace {

// The library sets up its global state on first use, which is not safe from two
// threads at once.
void InitLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

bool Take(const ConnectionParams& params, const char* name, std::string& out, std::string& msg) {
  out = params.GetOr(name);
  if (out.find('\0') == std::string::npos) return true;
  msg = std::string("The connection parameter ") + name + " holds a NUL character";
  return false;
}

}  // namespace

std::optional<MariaDbLogin> MariaDbLoginFrom(const ConnectionParams& params, int read_timeout_seconds,
                                             std::string& msg) {
  MariaDbLogin login;
  if (!Take(params, "Server", login.host, msg) || !Take(params, "User_Name", login.user, msg) ||
      !Take(params, "Password", login.password, msg) || !Take(params, "Database", login.database, msg))
    return std::nullopt;
  if (login.host.empty()) login.host = "localhost";
  const std::string port = params.GetOr("Port");
  if (!port.empty()) {
    unsigned value = 0;
    const auto r = std::from_chars(port.data(), port.data() + port.size(), value);
    if (r.ec != std::errc() || r.ptr != port.data() + port.size() || value > 65535) {
      msg = "The connection parameter Port is not a port number: " + port;
      return std::nullopt;
    }
    login.port = value;
  }
  login.read_timeout_seconds = read_timeout_seconds > 0 ? static_cast<unsigned>(read_timeout_seconds) : 0;
  return login;
}

MysqlHandle MariaDbConnect(const MariaDbLogin& login, std::string& msg) {
  InitLibraryOnce();
  MysqlHandle connection(mysql_init(nullptr));
  if (!connection) {
    msg = "Out of memory for a MariaDB connection";
    return nullptr;
  }
  MYSQL* m = connection.get();
  const unsigned connect_timeout = kMariaDbConnectTimeoutSeconds;
  const unsigned no_local_files = 0;
  mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  mysql_optionsv(m, MYSQL_OPT_LOCAL_INFILE, &no_local_files);
  if (login.read_timeout_seconds > 0) mysql_optionsv(m, MYSQL_OPT_READ_TIMEOUT, &login.read_timeout_seconds);
  const auto text_or_null = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
  if (!mysql_real_connect(m, login.host.c_str(), text_or_null(login.user), text_or_null(login.password),
                          text_or_null(login.database), login.port, nullptr, 0)) {
    msg = MariaDbError(m, login.password);
    return nullptr;
  }
  return connection;
}

std::string MariaDbError(MYSQL* connection, const std::string& secret, const char* text) {
  std::string msg = "[ma-";
  msg += mysql_get_client_info();
  msg += ']';
  if (const char* server = mysql_get_server_info(connection); server && *server) {
    msg += '[';
    msg += server;
    msg += ']';
  }
  if (text == nullptr) text = mysql_error(connection);
  msg += text && *text ? text : "The MariaDB client library reported an error without a text";
  ScrubSecret(msg, secret);
  return msg;
}

}  // namespace velmora::db
