// Owning pointers for SQLite connections and statements.
#pragma once

#include <sqlite3.h>

#include <memory>

namespace velmora::db {

struct TSqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct TSqliteFinalizer {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using TSqliteDb = std::unique_ptr<sqlite3, TSqliteCloser>;
using TSqliteStmt = std::unique_ptr<sqlite3_stmt, TSqliteFinalizer>;

}  // namespace velmora::db
