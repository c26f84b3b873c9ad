// Owning handles of JavaScriptCore contexts and values, and the small value helpers the
// render side uses (strings, properties with attributes, errors, calls). Everything here
// runs on the web process main thread, where the JavaScript engine runs.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "render/jsc/js_string.h"

namespace velmora::jsc {

// Attributes of the page functions and of read-only members.
inline constexpr JSPropertyAttributes kReadOnlyHidden =
    kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum | kJSPropertyAttributeDontDelete;

// Holds one retain of a global context (keeps its global object alive).
class JsGlobalContext {
 public:
  JsGlobalContext() = default;
  explicit JsGlobalContext(JSContextRef ctx);
  JsGlobalContext(const JsGlobalContext& other) : JsGlobalContext(other.ctx_) {}
  JsGlobalContext& operator=(const JsGlobalContext& other);
  JsGlobalContext(JsGlobalContext&& other) noexcept : ctx_(other.ctx_) { other.ctx_ = nullptr; }
  JsGlobalContext& operator=(JsGlobalContext&& other) noexcept;
  ~JsGlobalContext();

  JSGlobalContextRef get() const { return ctx_; }
  explicit operator bool() const { return ctx_ != nullptr; }

 private:
  JSGlobalContextRef ctx_ = nullptr;
};

// A value kept alive across calls: protected from the collector and holding its
// context. Release it on the main thread (never from a finalizer).
class JsProtected {
 public:
  JsProtected() = default;
  JsProtected(JSContextRef ctx, JSValueRef value);
  JsProtected(const JsProtected& other) : JsProtected(other.ctx_.get(), other.value_) {}
  JsProtected& operator=(const JsProtected& other);
  JsProtected(JsProtected&& other) noexcept;
  JsProtected& operator=(JsProtected&& other) noexcept;
  ~JsProtected();

  JSValueRef get() const { return value_; }
  // The value as an object (nullptr when it is none or not an object).
  JSObjectRef Object() const;
  JSGlobalContextRef Context() const { return ctx_.get(); }
  explicit operator bool() const { return value_ != nullptr; }
  void reset();

 private:
  JsGlobalContext ctx_;
  JSValueRef value_ = nullptr;
};

// The global context a (possibly nested) context belongs to.
inline JSGlobalContextRef GlobalOf(JSContextRef ctx) { return JSContextGetGlobalContext(ctx); }

JSValueRef MakeString(JSContextRef ctx, std::u16string_view text);
JSValueRef MakeStringUtf8(JSContextRef ctx, std::string_view text);
JSValueRef MakeInt(JSContextRef ctx, int64_t value);

bool IsFunction(JSContextRef ctx, JSValueRef value);
// A number that is an exact 32-bit signed integer.
bool IsInt32(JSContextRef ctx, JSValueRef value);
// The code units of a string value (no conversion of other types: none when not a string).
std::optional<std::u16string> StringValue(JSContextRef ctx, JSValueRef value);

// Member access by name. GetProperty gives nullptr when the member is absent.
bool HasProperty(JSContextRef ctx, JSObjectRef object, std::string_view name);
JSValueRef GetProperty(JSContextRef ctx, JSObjectRef object, std::string_view name);
// The same with a name made once (see Name): no string is made per access.
bool HasProperty(JSContextRef ctx, JSObjectRef object, const JsString& name);
JSValueRef GetProperty(JSContextRef ctx, JSObjectRef object, const JsString& name);
// One lookup: undefined when the member is absent (or its getter threw), never nullptr.
JSValueRef GetMember(JSContextRef ctx, JSObjectRef object, const JsString& name);
bool SetProperty(JSContextRef ctx, JSObjectRef object, std::string_view name, JSValueRef value,
                 JSPropertyAttributes attributes = kJSPropertyAttributeNone);

// Stores a JavaScript Error with exactly this message in *exception; returns undefined,
// so a native function can `return ThrowError(ctx, exception, "...")`.
JSValueRef ThrowError(JSContextRef ctx, JSValueRef* exception, std::string_view message);
// The message of an Error (or the string form of any other thrown value).
std::string ExceptionText(JSContextRef ctx, JSValueRef exception);

// Calls function with the receiver and arguments; an exception it throws goes to
// *exception when given, else it is dropped (the page's own fault).
JSValueRef CallFunction(JSContextRef ctx, JSObjectRef function, JSObjectRef receiver,
                        std::span<const JSValueRef> args, JSValueRef* exception = nullptr);

}  // namespace velmora::jsc
