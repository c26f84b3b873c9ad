#include "render/modules/sqlite/sqlite_module.h"

#include <optional>
#include <string>

#include "common/utf8.h"
#include "render/jsc/js_value.h"
#include "render/modules/sqlite/database_object.h"
#include "render/page_task.h"

namespace velmora::render {
namespace {

constexpr const char* kMustNew = "you must \"new\" this subject";
constexpr const char* kFilenameNotString = "Invalid arguments; expecting filename is a string";

// The Database function must work both with new and as a plain call, which needs a
// class with both entry points. Its private data names the module instance; the
// function may outlive the instance and then does nothing.
struct DatabaseFunctionData {
  std::weak_ptr<const void> alive;
  SqliteModule* module;
};

DatabaseFunctionData* DataOf(JSObjectRef fn) {
  return static_cast<DatabaseFunctionData*>(JSObjectGetPrivate(fn));
}

JSValueRef CallDatabaseFunction(JSContextRef ctx, JSObjectRef fn, JSObjectRef receiver, size_t argc,
                                const JSValueRef argv[], JSValueRef* exception) {
  DatabaseFunctionData* data = DataOf(fn);
  if (!data || data->alive.expired()) return JSValueMakeUndefined(ctx);
  JSValueRef v =
      data->module->OpenDatabase(ctx, receiver, std::span<const JSValueRef>(argv, argc), false, exception);
  return v ? v : JSValueMakeUndefined(ctx);
}

JSObjectRef ConstructDatabase(JSContextRef ctx, JSObjectRef fn, size_t argc, const JSValueRef argv[],
                              JSValueRef* exception) {
  // With new the receiver is the fresh object; when opening fails that plain object is
  // what the expression yields.
  JSObjectRef fresh = JSObjectMake(ctx, nullptr, nullptr);
  DatabaseFunctionData* data = DataOf(fn);
  if (!data || data->alive.expired()) return fresh;
  JSValueRef v =
      data->module->OpenDatabase(ctx, fresh, std::span<const JSValueRef>(argv, argc), true, exception);
  if (v && JSValueIsObject(ctx, v)) return JSValueToObject(ctx, v, nullptr);
  return fresh;
}

JSClassRef DatabaseFunctionClass() {
  static JSClassRef cls =
      jsc::MakeFunctionClass(jsc::Finalize<DatabaseFunctionData>, CallDatabaseFunction, ConstructDatabase);
  return cls;
}

// Process-wide SQLite settings that cost nothing in behaviour: no memory statistics
// (every allocation would take a global lock for them). Possible only before SQLite is
// initialized; later calls are refused by SQLite and change nothing.
void TuneSqliteOnce() {
  static const bool kDone = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)kDone;
}

}  // namespace

SqliteModule::SqliteModule(const ModuleEnvironment& env) : tasks_(env.page_tasks) { TuneSqliteOnce(); }

SqliteModule::~SqliteModule() {
  // Newest first, so statements go before the connections they were made on.
  while (!collection_.empty()) collection_.pop_back();
}

JSValueRef SqliteModule::Init(JSContextRef ctx, JSValueRef) {
  JSObjectRef object = jsc::MakeObject(ctx);
  jsc::SetProperty(ctx, object, "libversion", jsc::MakeStringUtf8(ctx, sqlite3_libversion()),
                   kJSPropertyAttributeReadOnly);
  JSObjectRef fn =
      JSObjectMake(ctx, DatabaseFunctionClass(),
                   std::make_unique<DatabaseFunctionData>(DatabaseFunctionData{Alive(), this}).release());
  if (JSValueRef ctor = jsc::GetProperty(ctx, JSContextGetGlobalObject(ctx), "Function");
      ctor && JSValueIsObject(ctx, ctor)) {
    if (JSValueRef proto = jsc::GetProperty(ctx, JSValueToObject(ctx, ctor, nullptr), "prototype"))
      JSObjectSetPrototype(ctx, fn, proto);
  }
  jsc::SetProperty(ctx, object, "Database", fn, jsc::kReadOnlyHidden);
  static constexpr std::pair<const char*, int> kFlags[] = {
      {"OPEN_READONLY", SQLITE_OPEN_READONLY},       {"OPEN_READWRITE", SQLITE_OPEN_READWRITE},
      {"OPEN_CREATE", SQLITE_OPEN_CREATE},           {"OPEN_URI", SQLITE_OPEN_URI},
      {"OPEN_NOMUTEX", SQLITE_OPEN_NOMUTEX},         {"OPEN_FULLMUTEX", SQLITE_OPEN_FULLMUTEX},
      {"OPEN_SHAREDCACHE", SQLITE_OPEN_SHAREDCACHE}, {"OPEN_PRIVATECACHE", SQLITE_OPEN_PRIVATECACHE},
  };
  for (const auto& [name, value] : kFlags)
    jsc::SetProperty(ctx, object, name, JSValueMakeNumber(ctx, value), jsc::kReadOnlyHidden);
  return object;
}

JSValueRef SqliteModule::OpenDatabase(JSContextRef ctx, JSObjectRef receiver,
                                      std::span<const JSValueRef> args, bool, JSValueRef* exception) {
  if (!receiver) return jsc::ThrowError(ctx, exception, kMustNew);
  if (args.empty() || !JSValueIsString(ctx, args[0]))
    return jsc::ThrowError(ctx, exception, kFilenameNotString);
  std::string filename = Utf16ToUtf8(jsc::StringValue(ctx, args[0]).value_or(u""));
  if (filename.empty()) filename = ":memory:";
  int mode = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  size_t callback_at = 1;
  if (args.size() > 1 && jsc::IsInt32(ctx, args[1])) {
    mode = static_cast<int>(JSValueToNumber(ctx, args[1], nullptr));
    callback_at = 2;
  }
  JSValueRef callback =
      callback_at < args.size() && jsc::IsFunction(ctx, args[callback_at]) ? args[callback_at] : nullptr;

  auto database = std::make_unique<DatabaseRecord>(std::move(filename), mode, tasks_);
  JSValueRef result = nullptr;
  JSValueRef err;
  if (database->Open() != SQLITE_OK) {
    err = jsc::MakeStringUtf8(ctx, database->OpenError());
  } else {
    result = MakeDatabaseObject(ctx, *database);
    collection_.push_back(std::move(database));
    err = JSValueMakeNull(ctx);
  }
  if (callback)
    tasks_.PostCallback(ctx, JSValueToObject(ctx, callback, nullptr), std::span<const JSValueRef>(&err, 1));
  return result;
}

}  // namespace velmora::render
