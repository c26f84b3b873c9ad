// The page's Statement object: seven methods (bind, reset, finalize, run, get, all,
// each) bound to a statement handle, with [database handle, statement handle] as its
// user data. Every call resolves the handle, so a freed or finalized statement is
// reported and never touched.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include "render/modules/sqlite/sqlite_records.h"

namespace velmora::render {

inline constexpr const char* kStatementFinalized = "SQLITE_MISUSE: Statement is already finalized";
inline constexpr const char* kStatementInUse = "SQLITE_MISUSE: Statement is in use";
inline constexpr const char* kCallbackNotFunction = "Invalid arguments; expecting callback is a function";

JSObjectRef MakeStatementObject(JSContextRef ctx, const StatementRecord& statement);

}  // namespace velmora::render
