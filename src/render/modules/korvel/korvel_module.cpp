#include "render/modules/korvel/korvel_module.h"

#include <filesystem>
#include <string>

#include "engines/package/dump_database.h"
#include "framework/utf16.h"
#include "render/jsc/js_value.h"
#include "render/modules/sqlite/sqlite_records.h"
#include "render/render_settings.h"

namespace velmora::render {
namespace {

constexpr const char* kNotOpenDatabase = "dump must is a opening database.";
constexpr const char* kAccountNotString = "account info must is a string.";
constexpr const char* kDumpFailed = "dump file error.";

// dumps/ in the data folder the host named (the program folder when it named none).
std::filesystem::path DumpsFolder() {
  const TRenderSettings& settings = RenderSettings();
  const std::string& base = !settings.dataDir.empty() ? settings.dataDir : settings.programDir;
  if (base.empty()) return {};
  return std::filesystem::path(base) / "dumps";
}

}  // namespace

JSValueRef TKorvel::Init(JSContextRef ctx, JSValueRef) {
  JSObjectRef object = jsc::MakeObject(ctx);
  std::weak_ptr<const void> alive = Alive();
  jsc::SetProperty(ctx, object, "dump",
                   jsc::MakeFunction(ctx, "dump",
                                     [alive](const jsc::JsCall& call) -> JSValueRef {
                                       if (alive.expired()) return nullptr;
                                       return Dump(call);
                                     }),
                   jsc::kReadOnlyHidden);
  return object;
}

JSValueRef TKorvel::Dump(const jsc::JsCall& call) {
  if (call.count() != 2) return call.Throw(kNotOpenDatabase);
  std::optional<std::u16string> account = jsc::StringValue(call.ctx, call.arg(1));
  if (!account) return call.Throw(kAccountNotString);
  // A Statement carries its database's handle first, so it selects that database.
  std::optional<jsc::UserData> data = jsc::GetUserData(call.ctx, call.arg(0));
  if (!data || data->empty()) return call.Throw(kNotOpenDatabase);
  TDatabase* database = FindDatabase((*data)[0]);
  if (!database || !database->IsOpen()) return call.Throw(kNotOpenDatabase);
  std::filesystem::path dumps = DumpsFolder();
  if (dumps.empty()) return call.Throw(kDumpFailed);
  auto zip = DumpDatabase(database->db(), Utf16ToUtf8(*account), dumps);
  if (!zip) return call.Throw(kDumpFailed);
  return jsc::MakeStringUtf8(call.ctx, zip->string());
}

}  // namespace velmora::render
