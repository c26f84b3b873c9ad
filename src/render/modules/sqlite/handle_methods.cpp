#include "render/modules/sqlite/handle_methods.h"

#include "render/jsc/js_value.h"
#include "render/modules/sqlite/sqlite_records.h"
#include "render/modules/sqlite/statement_fast_path.h"

namespace velmora::render {

namespace {

// The database of a database or statement handle, or null.
DatabaseRecord* DatabaseOf(int64_t handle) {
  if (DatabaseRecord* database = FindDatabase(handle)) return database;
  if (StatementRecord* statement = FindStatement(handle)) return statement->Database();
  return nullptr;
}

// While another thread has the connection, a method does not run: its callback (the
// first function argument) gets the busy text, as a failed SQLite call would report.
JSValueRef RefuseWhileExclusive(const jsc::JsCall& call) {
  for (size_t i = 0; i < call.Count(); ++i) {
    if (!jsc::IsFunction(call.ctx, call.Arg(i))) continue;
    JSValueRef err = jsc::MakeStringUtf8(call.ctx, kDatabaseBeingDumped);
    jsc::CallFunction(call.ctx, JSValueToObject(call.ctx, call.Arg(i), nullptr), nullptr,
                      std::span<const JSValueRef>(&err, 1));
    break;
  }
  return nullptr;
}

}  // namespace

JSObjectRef MakeHandleMethod(JSContextRef ctx, int64_t handle, const HandleMethodEntry& entry) {
  HandleMethod method = entry.method;
  return jsc::MakeFunction(ctx, entry.name, [method, handle](const jsc::JsCall& call) {
    SettleDeferredReset(call.ctx);
    if (DatabaseRecord* database = DatabaseOf(handle); database && database->InExclusiveUse())
      return RefuseWhileExclusive(call);
    return method(call, handle);
  });
}

void DefineHandleMethods(JSContextRef ctx, JSObjectRef object, int64_t handle,
                         std::span<const HandleMethodEntry> methods) {
  for (const HandleMethodEntry& entry : methods)
    jsc::SetProperty(ctx, object, entry.name, MakeHandleMethod(ctx, handle, entry), jsc::kReadOnlyHidden);
}

}  // namespace velmora::render
