// The built-ins of a context as they were when the context was created, before any page
// script ran, and helper values derived from them.
//
// Native code that runs JavaScript of its own inside a page's context (a module's fast
// path) must not call functions the page may have replaced (Reflect.apply,
// String.fromCharCode, ...). CaptureBuiltins runs when the context is created and keeps
// its own references; later code takes them from here, never from the global object.
// Everything here is protected from the collector until ReleaseBuiltins (context release).
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <string_view>

namespace velmora::jsc {

struct Builtins {
  JSObjectRef apply;           // Reflect.apply
  JSObjectRef function_apply;  // Function.prototype.apply
  JSObjectRef from_char_code;  // String.fromCharCode
  JSObjectRef is_array;        // Array.isArray
  JSObjectRef global_this;     // the receiver a call without one gets
};

// Records the built-ins of ctx's global context; call before any page script runs.
// Records nothing when one of them is missing.
void CaptureBuiltins(JSContextRef ctx);
// Drops the references of ctx's global context (its helpers too).
void ReleaseBuiltins(JSContextRef ctx);
// The built-ins of ctx's global context; null when none were captured.
const Builtins* BuiltinsOf(JSContextRef ctx);

// A value derived once per context (e.g. a compiled fast path), kept with its built-ins
// and released with them. null when absent or when the context has no built-ins.
JSObjectRef ContextHelper(JSContextRef ctx, std::string_view key);
void SetContextHelper(JSContextRef ctx, std::string_view key, JSObjectRef value);

}  // namespace velmora::jsc
