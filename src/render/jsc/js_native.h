// Native functions and objects for page script, and user data on objects that page
// script cannot see or change.
//
// MakeFunction gives a callable object (typeof "function", Function.prototype as its
// prototype) that owns its C++ callback; the callback is freed when the collector
// finalizes the function. MakeObject gives a plain-looking object with a private slot.
// User data lives in that private slot, or, for objects made elsewhere, in a side table
// that holds the object until ReleaseUserData for its context runs (context release).
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velmora::jsc {

// One call of a native function.
struct JsCall {
  JSContextRef ctx;
  JSObjectRef function;
  JSObjectRef receiver;  // thisObject
  std::span<const JSValueRef> args;
  JSValueRef* exception;

  size_t Count() const { return args.size(); }
  JSValueRef Arg(size_t i) const { return i < args.size() ? args[i] : nullptr; }
  // Throws a JavaScript Error with exactly this message; returns undefined.
  JSValueRef Throw(std::string_view message) const;
};

// Returns the result (nullptr means undefined).
using NativeCallback = std::function<JSValueRef(const JsCall& call)>;

// A function for page script bound to the callback. name is informational.
JSObjectRef MakeFunction(JSContextRef ctx, std::string_view name, NativeCallback callback);

// An ordinary object (Object.prototype) with a private slot for user data.
JSObjectRef MakeObject(JSContextRef ctx);

// A class for callable objects (className "Function") whose private data is a T the
// object owns: Finalize<T> frees it. construct may be null. Like the engine's own
// classes it is made once by its caller and never released.
JSClassRef MakeFunctionClass(JSObjectFinalizeCallback finalize, JSObjectCallAsFunctionCallback call,
                             JSObjectCallAsConstructorCallback construct = nullptr);
template <class T>
void Finalize(JSObjectRef object) {
  std::unique_ptr<T> owned(static_cast<T*>(JSObjectGetPrivate(object)));
  JSObjectSetPrivate(object, nullptr);
}

// User data: an array of integers, invisible to page script.
using UserData = std::vector<int64_t>;

// Replaces the user data of object.
void SetUserData(JSContextRef ctx, JSObjectRef object, UserData data);
// The user data of a value; none when it is not an object or carries none.
std::optional<UserData> GetUserData(JSContextRef ctx, JSValueRef value);
// Drops the side-table entries of objects of this global context (context release).
void ReleaseUserData(JSGlobalContextRef ctx);

}  // namespace velmora::jsc
