// Owning wrappers for the handles of MariaDB's client library: a connection, a result
// being read, a prepared statement. Each is freed when its owner goes.
#pragma once

#include <mysql.h>

#include <memory>

namespace velmora::db {

struct MysqlCloser {
  void operator()(MYSQL* connection) const { mysql_close(connection); }
};
// A connection; closing it also ends the network session.
using MysqlHandle = std::unique_ptr<MYSQL, MysqlCloser>;

struct MysqlResultFreer {
  void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
// A result set. Freeing one read with mysql_use_result reads its unread rows off the
// network first: end the session before freeing a result that is left unfinished.
using MysqlResult = std::unique_ptr<MYSQL_RES, MysqlResultFreer>;

struct MysqlStatementCloser {
  void operator()(MYSQL_STMT* statement) const { mysql_stmt_close(statement); }
};
using MysqlStatement = std::unique_ptr<MYSQL_STMT, MysqlStatementCloser>;

}  // namespace velmora::db
