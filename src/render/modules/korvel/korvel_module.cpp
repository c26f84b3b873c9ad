#include "render/modules/korvel/korvel_module.h"

#include <filesystem>
#include <string>

#include "common/utf8.h"
#include "engines/package/dump_database.h"
#include "render/jsc/js_value.h"
#include "render/modules/sqlite/sqlite_records.h"
#include "render/modules/sqlite/statement_fast_path.h"

namespace velmora::render {
namespace {

constexpr const char* kNotOpenDatabase = "dump must is a opening database.";
constexpr const char* kAccountNotString = "account info must is a string.";
constexpr const char* kDumpFailed = "dump file error.";
constexpr const char* kProgressNotFunction = "onProgress must is a function.";

// dumps/ in the data folder the host named (the program folder when it named none).
std::filesystem::path DumpsFolder(const RenderSettings& settings) {
  const std::string& base = !settings.data_dir.empty() ? settings.data_dir : settings.program_dir;
  if (base.empty()) return {};
  return std::filesystem::path(base) / "dumps";
}

}  // namespace

KorvelModule::KorvelModule(const ModuleEnvironment& env)
    : tasks_(env.page_tasks), render_thread_(env.render_thread), dumps_folder_(DumpsFolder(env.settings)) {}

JSValueRef KorvelModule::Init(JSContextRef ctx, JSValueRef) {
  JSObjectRef object = jsc::MakeObject(ctx);
  // The page's function for a member: nothing once the instance is gone, and the reset
  // the Statement fast path deferred settled before the database is read.
  auto settled = [this, alive = Alive()](auto method) {
    return [this, alive, method](const jsc::JsCall& call) -> JSValueRef {
      if (alive.expired()) return nullptr;
      SettleDeferredReset(call.ctx);
      return (this->*method)(call);
    };
  };
  jsc::SetProperty(ctx, object, "dump", jsc::MakeFunction(ctx, "dump", settled(&KorvelModule::Dump)),
                   jsc::kReadOnlyHidden);
  jsc::SetProperty(ctx, object, "dumpAsync",
                   jsc::MakeFunction(ctx, "dumpAsync", settled(&KorvelModule::DumpAsync)),
                   jsc::kReadOnlyHidden);
  return object;
}

KorvelModule::~KorvelModule() {
  // The page is going: running dumps stop and leave no package behind.
  auto dumps = std::move(dumps_);
  for (auto& dump : dumps) dump->Stop();
}

JSValueRef KorvelModule::Dump(const jsc::JsCall& call) const {
  if (call.Count() != 2) return call.Throw(kNotOpenDatabase);
  std::optional<std::u16string> account = jsc::StringValue(call.ctx, call.Arg(1));
  if (!account) return call.Throw(kAccountNotString);
  // A Statement carries its database's handle first, so it selects that database.
  std::optional<jsc::UserData> data = jsc::GetUserData(call.ctx, call.Arg(0));
  if (!data || data->empty()) return call.Throw(kNotOpenDatabase);
  DatabaseRecord* database = FindDatabase((*data)[0]);
  if (!database || !database->IsOpen()) return call.Throw(kNotOpenDatabase);
  if (database->InExclusiveUse()) return call.Throw(kDatabaseBeingDumped);
  if (dumps_folder_.empty()) return call.Throw(kDumpFailed);
  auto zip = package::DumpDatabase(database->Db(), Utf16ToUtf8(*account), dumps_folder_);
  if (!zip.IsOk()) return call.Throw(kDumpFailed);
  return jsc::MakeStringUtf8(call.ctx, zip->string());
}

JSValueRef KorvelModule::DumpAsync(const jsc::JsCall& call) {
  JSObjectRef resolve = nullptr;
  JSObjectRef reject = nullptr;
  JSValueRef exception = nullptr;
  JSObjectRef promise = JSObjectMakeDeferredPromise(call.ctx, &resolve, &reject, &exception);
  if (!promise) return call.Throw(kDumpFailed);
  auto fail = [&](const char* text) -> JSValueRef {
    JSValueRef message = jsc::MakeStringUtf8(call.ctx, text);
    JSValueRef error = JSObjectMakeError(call.ctx, 1, &message, nullptr);
    jsc::CallFunction(call.ctx, reject, nullptr, std::span<const JSValueRef>(&error, 1));
    return promise;
  };
  if (call.Count() < 2 || call.Count() > 3) return fail(kNotOpenDatabase);
  std::optional<std::u16string> account = jsc::StringValue(call.ctx, call.Arg(1));
  if (!account) return fail(kAccountNotString);
  JSObjectRef on_progress = nullptr;
  if (call.Count() == 3 && !JSValueIsUndefined(call.ctx, call.Arg(2)) &&
      !JSValueIsNull(call.ctx, call.Arg(2))) {
    if (!jsc::IsFunction(call.ctx, call.Arg(2))) return fail(kProgressNotFunction);
    on_progress = JSValueToObject(call.ctx, call.Arg(2), nullptr);
  }
  std::optional<jsc::UserData> data = jsc::GetUserData(call.ctx, call.Arg(0));
  if (!data || data->empty()) return fail(kNotOpenDatabase);
  DatabaseRecord* database = FindDatabase((*data)[0]);
  if (!database || !database->IsOpen()) return fail(kNotOpenDatabase);
  if (database->InExclusiveUse()) return fail(kDatabaseBeingDumped);
  const std::string account_utf8 = Utf16ToUtf8(*account);
  if (dumps_folder_.empty() || !package::IsSafeAccountText(account_utf8)) return fail(kDumpFailed);

  const std::weak_ptr<const void> alive = Alive();
  auto dump = std::make_shared<AsyncDump>(call.ctx, tasks_, render_thread_, *database, account_utf8,
                                          dumps_folder_, resolve, reject, on_progress);
  std::weak_ptr<AsyncDump> weak = dump;
  dump->SetOnEnd([this, alive, weak] {
    if (alive.expired()) return;
    std::erase_if(dumps_, [&](const auto& d) { return d == weak.lock(); });
  });
  dumps_.push_back(dump);
  dump->Start();
  return promise;
}

}  // namespace velmora::render
