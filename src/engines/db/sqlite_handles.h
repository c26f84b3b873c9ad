// The database engine's names for the shared SQLite handles (common/sqlite_handles.h).
#pragma once

#include "common/sqlite_handles.h"

namespace velmora::db {

using TSqliteDb = SqliteDbPtr;
using TSqliteStmt = SqliteStmtPtr;

}  // namespace velmora::db
