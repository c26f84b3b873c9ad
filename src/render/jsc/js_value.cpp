#include "render/jsc/js_value.h"

#include <cmath>
#include <limits>

namespace velmora::jsc {

JsGlobalContext::JsGlobalContext(JSContextRef ctx) {
  if (ctx) ctx_ = JSGlobalContextRetain(JSContextGetGlobalContext(ctx));
}

JsGlobalContext& JsGlobalContext::operator=(const JsGlobalContext& other) {
  if (this != &other) {
    JsGlobalContext copy(other);
    *this = std::move(copy);
  }
  return *this;
}

JsGlobalContext& JsGlobalContext::operator=(JsGlobalContext&& other) noexcept {
  if (this != &other) {
    if (ctx_) JSGlobalContextRelease(ctx_);
    ctx_ = other.ctx_;
    other.ctx_ = nullptr;
  }
  return *this;
}

JsGlobalContext::~JsGlobalContext() {
  if (ctx_) JSGlobalContextRelease(ctx_);
}

JsProtected::JsProtected(JSContextRef ctx, JSValueRef value) : ctx_(ctx), value_(value) {
  if (value_) JSValueProtect(ctx_.get(), value_);
}

JsProtected& JsProtected::operator=(const JsProtected& other) {
  if (this != &other) {
    JsProtected copy(other);
    *this = std::move(copy);
  }
  return *this;
}

JsProtected::JsProtected(JsProtected&& other) noexcept : ctx_(std::move(other.ctx_)), value_(other.value_) {
  other.value_ = nullptr;
}

JsProtected& JsProtected::operator=(JsProtected&& other) noexcept {
  if (this != &other) {
    reset();
    ctx_ = std::move(other.ctx_);
    value_ = other.value_;
    other.value_ = nullptr;
  }
  return *this;
}

JsProtected::~JsProtected() { reset(); }

void JsProtected::reset() {
  if (value_) JSValueUnprotect(ctx_.get(), value_);
  value_ = nullptr;
  ctx_ = JsGlobalContext();
}

JSObjectRef JsProtected::Object() const {
  if (!value_ || !JSValueIsObject(ctx_.get(), value_)) return nullptr;
  return JSValueToObject(ctx_.get(), value_, nullptr);
}

JSValueRef MakeString(JSContextRef ctx, std::u16string_view text) {
  JsString s = JsString::FromUtf16(text);
  return JSValueMakeString(ctx, s.get());
}

JSValueRef MakeStringUtf8(JSContextRef ctx, std::string_view text) {
  JsString s = JsString::FromUtf8(text);
  return JSValueMakeString(ctx, s.get());
}

JSValueRef MakeInt(JSContextRef ctx, int64_t value) {
  return JSValueMakeNumber(ctx, static_cast<double>(value));
}

bool IsFunction(JSContextRef ctx, JSValueRef value) {
  if (!value || !JSValueIsObject(ctx, value)) return false;
  JSObjectRef obj = JSValueToObject(ctx, value, nullptr);
  return obj && JSObjectIsFunction(ctx, obj);
}

bool IsInt32(JSContextRef ctx, JSValueRef value) {
  if (!value || !JSValueIsNumber(ctx, value)) return false;
  double d = JSValueToNumber(ctx, value, nullptr);
  return std::isfinite(d) && d == std::trunc(d) && d >= std::numeric_limits<int32_t>::min() &&
         d <= std::numeric_limits<int32_t>::max();
}

std::optional<std::u16string> StringValue(JSContextRef ctx, JSValueRef value) {
  if (!value || !JSValueIsString(ctx, value)) return std::nullopt;
  JsString s = JsString::Adopt(JSValueToStringCopy(ctx, value, nullptr));
  return s.ToUtf16();
}

bool HasProperty(JSContextRef ctx, JSObjectRef object, std::string_view name) {
  JsString n = JsString::FromUtf8(name);
  return JSObjectHasProperty(ctx, object, n.get());
}

JSValueRef GetProperty(JSContextRef ctx, JSObjectRef object, std::string_view name) {
  JsString n = JsString::FromUtf8(name);
  if (!JSObjectHasProperty(ctx, object, n.get())) return nullptr;
  JSValueRef exception = nullptr;
  JSValueRef v = JSObjectGetProperty(ctx, object, n.get(), &exception);
  return exception ? nullptr : v;
}

bool HasProperty(JSContextRef ctx, JSObjectRef object, const JsString& name) {
  return JSObjectHasProperty(ctx, object, name.get());
}

JSValueRef GetProperty(JSContextRef ctx, JSObjectRef object, const JsString& name) {
  if (!JSObjectHasProperty(ctx, object, name.get())) return nullptr;
  JSValueRef exception = nullptr;
  JSValueRef v = JSObjectGetProperty(ctx, object, name.get(), &exception);
  return exception ? nullptr : v;
}

JSValueRef GetMember(JSContextRef ctx, JSObjectRef object, const JsString& name) {
  JSValueRef exception = nullptr;
  JSValueRef v = JSObjectGetProperty(ctx, object, name.get(), &exception);
  return exception || !v ? JSValueMakeUndefined(ctx) : v;
}

bool SetProperty(JSContextRef ctx, JSObjectRef object, std::string_view name, JSValueRef value,
                 JSPropertyAttributes attributes) {
  JsString n = JsString::FromUtf8(name);
  JSValueRef exception = nullptr;
  JSObjectSetProperty(ctx, object, n.get(), value, attributes, &exception);
  return exception == nullptr;
}

JSValueRef ThrowError(JSContextRef ctx, JSValueRef* exception, std::string_view message) {
  if (exception) {
    JSValueRef text = MakeStringUtf8(ctx, message);
    *exception = JSObjectMakeError(ctx, 1, &text, nullptr);
  }
  return JSValueMakeUndefined(ctx);
}

std::string ExceptionText(JSContextRef ctx, JSValueRef exception) {
  if (!exception) return {};
  JSValueRef shown = exception;
  if (JSValueIsObject(ctx, exception)) {
    JSObjectRef obj = JSValueToObject(ctx, exception, nullptr);
    if (JSValueRef message = GetProperty(ctx, obj, "message")) shown = message;
  }
  JsString s = JsString::Adopt(JSValueToStringCopy(ctx, shown, nullptr));
  return s.ToUtf8();
}

JSValueRef CallFunction(JSContextRef ctx, JSObjectRef function, JSObjectRef receiver,
                        std::span<const JSValueRef> args, JSValueRef* exception) {
  JSValueRef ignored = nullptr;
  return JSObjectCallAsFunction(ctx, function, receiver, args.size(), args.data(),
                                exception ? exception : &ignored);
}

}  // namespace velmora::jsc
