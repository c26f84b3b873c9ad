// What a MariaDB/MySQL connection is opened with, read from the page's connection
// description (the same members the ODBC connection string is made from), and the
// opening itself through MariaDB's client library.
#pragma once

#include "engines/db/connection_params.h"
#include "engines/db/mariadb_handles.h"

#include <optional>
#include <string>

namespace velmora::db {

// Seconds a connect may take, and again for the server's greeting: the ODBC path's
// login time-out, so both paths give up on a silent server alike.
inline constexpr unsigned kMariaDbConnectTimeoutSeconds = 15;

struct MariaDbLogin {
  std::string host;   // "localhost" means the local socket, as for the ODBC driver
  unsigned port = 0;  // 0: the library's default
  std::string user;
  std::string password;
  std::string database;
  // Seconds a read waits for a silent server before the statement fails; 0: no limit.
  unsigned read_timeout_seconds = 0;
};

// From Server (default "localhost"), Port, Database, User_Name and Password. Nullopt
// with msg set for a Port that is no port number or a value holding a NUL character.
std::optional<MariaDbLogin> MariaDbLoginFrom(const ConnectionParams& params, int read_timeout_seconds,
                                             std::string& msg);

// Opens a connection that talks utf8mb4 and refuses LOAD DATA LOCAL (a statement from
// a page must not send the server files of this machine). Null with msg set on failure;
// the password never appears in msg.
MysqlHandle MariaDbConnect(const MariaDbLogin& login, std::string& msg);

// An error as the ODBC driver words its messages: "[ma-<client version>][<server
// version>]<text>"; text is the connection's last error unless given.
std::string MariaDbError(MYSQL* connection, const std::string& secret, const char* text = nullptr);

}  // namespace velmora::db
