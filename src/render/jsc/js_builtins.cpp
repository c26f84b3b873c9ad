#include "render/jsc/js_builtins.h"

#include <map>
#include <string>

#include "render/jsc/js_value.h"

namespace velmora::jsc {

namespace {

struct ContextRecord {
  JsProtected apply;
  JsProtected function_apply;
  JsProtected from_char_code;
  JsProtected is_array;
  JsProtected global_this;
  Builtins view{};
  std::map<std::string, JsProtected, std::less<>> helpers;
};

// Keyed by global context; only the thread that runs the page's script touches it.
std::map<JSGlobalContextRef, ContextRecord>& Records() {
  static std::map<JSGlobalContextRef, ContextRecord> records;
  return records;
}

ContextRecord* RecordOf(JSContextRef ctx) {
  if (!ctx) return nullptr;
  auto it = Records().find(GlobalOf(ctx));
  return it == Records().end() ? nullptr : &it->second;
}

JSObjectRef MemberFunction(JSContextRef ctx, JSObjectRef holder, std::string_view name) {
  if (!holder) return nullptr;
  JSValueRef v = GetProperty(ctx, holder, name);
  if (!v || !JSValueIsObject(ctx, v)) return nullptr;
  JSObjectRef fn = JSValueToObject(ctx, v, nullptr);
  return fn && JSObjectIsFunction(ctx, fn) ? fn : nullptr;
}

JSObjectRef MemberObject(JSContextRef ctx, JSObjectRef holder, std::string_view name) {
  if (!holder) return nullptr;
  JSValueRef v = GetProperty(ctx, holder, name);
  return v && JSValueIsObject(ctx, v) ? JSValueToObject(ctx, v, nullptr) : nullptr;
}

}  // namespace

void CaptureBuiltins(JSContextRef ctx) {
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  JSObjectRef apply = MemberFunction(ctx, MemberObject(ctx, global, "Reflect"), "apply");
  JSObjectRef function_apply =
      MemberFunction(ctx, MemberObject(ctx, MemberObject(ctx, global, "Function"), "prototype"), "apply");
  JSObjectRef from_char_code = MemberFunction(ctx, MemberObject(ctx, global, "String"), "fromCharCode");
  JSObjectRef is_array = MemberFunction(ctx, MemberObject(ctx, global, "Array"), "isArray");
  if (!apply || !function_apply || !from_char_code || !is_array) return;
  ContextRecord& record = Records()[GlobalOf(ctx)];
  record = ContextRecord{};
  record.apply = JsProtected(ctx, apply);
  record.function_apply = JsProtected(ctx, function_apply);
  record.from_char_code = JsProtected(ctx, from_char_code);
  record.is_array = JsProtected(ctx, is_array);
  record.global_this = JsProtected(ctx, global);
  record.view = Builtins{apply, function_apply, from_char_code, is_array, global};
}

void ReleaseBuiltins(JSContextRef ctx) {
  if (ctx) Records().erase(GlobalOf(ctx));
}

const Builtins* BuiltinsOf(JSContextRef ctx) {
  ContextRecord* record = RecordOf(ctx);
  return record ? &record->view : nullptr;
}

JSObjectRef ContextHelper(JSContextRef ctx, std::string_view key) {
  ContextRecord* record = RecordOf(ctx);
  if (!record) return nullptr;
  auto it = record->helpers.find(key);
  return it == record->helpers.end() ? nullptr : it->second.Object();
}

void SetContextHelper(JSContextRef ctx, std::string_view key, JSObjectRef value) {
  if (ContextRecord* record = RecordOf(ctx))
    record->helpers.insert_or_assign(std::string(key), JsProtected(ctx, value));
}

}  // namespace velmora::jsc
