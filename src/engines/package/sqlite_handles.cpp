#include "engines/package/sqlite_handles.h"

namespace velmora {

SqliteStmtPtr SqlitePrepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return {};
  }
  return SqliteStmtPtr(stmt);
}

}  // namespace velmora
