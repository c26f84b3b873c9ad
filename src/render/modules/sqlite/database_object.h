// The page's Database object: eight methods (close, configure, run, get, all, each,
// exec, prepare) bound to a database handle, and the handle as its user data. The
// methods resolve the handle on every call, so they never reach a freed record.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include "render/modules/sqlite/sqlite_records.h"

namespace velmora::render {

inline constexpr const char* kDatabaseClosed = "SQLITE_MISUSE: Database is closed";
inline constexpr const char* kSqlNotString = "Invalid arguments; expecting sql is a string";

JSObjectRef MakeDatabaseObject(JSContextRef ctx, const DatabaseRecord& database);

}  // namespace velmora::render
