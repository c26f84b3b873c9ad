// Owning handles for SQLite connections and statements: the one handle type of the
// Access copy, the package writer and the page module. Header-only, so that each user
// links the SQLite library it already links and nothing else.
#pragma once

#include <sqlite3.h>

#include <memory>

namespace velmora {

struct SqliteStmtFinalizer {
  void operator()(sqlite3_stmt* s) const noexcept { sqlite3_finalize(s); }
};
// A prepared statement that is finalized when the owner goes.
using SqliteStmtPtr = std::unique_ptr<sqlite3_stmt, SqliteStmtFinalizer>;

struct SqliteCloser {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
// A connection that is closed when the owner goes (close_v2: statements still open keep it
// alive until they are finalized).
using SqliteDbPtr = std::unique_ptr<sqlite3, SqliteCloser>;

// Prepares the first statement of a UTF-8 text; empty on failure.
inline SqliteStmtPtr SqlitePrepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return {};
  }
  return SqliteStmtPtr(stmt);
}

}  // namespace velmora
