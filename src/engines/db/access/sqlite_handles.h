// The database engine's names for the shared SQLite handles (common/sqlite_handles.h).
#pragma once

#include "common/sqlite_handles.h"

namespace velmora::db {

using SqliteDb = SqliteDbPtr;
using SqliteStmt = SqliteStmtPtr;

}  // namespace velmora::db
