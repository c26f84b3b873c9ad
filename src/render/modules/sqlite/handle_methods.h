// The methods of the module's Database and Statement objects: plain functions bound to
// the handle of their record, so an object never holds a pointer to it.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <span>

#include "render/jsc/js_native.h"

namespace velmora::render {

using HandleMethod = JSValueRef (*)(const jsc::JsCall& call, int64_t handle);

struct HandleMethodEntry {
  const char* name;
  HandleMethod method;
};

// The page function of one method bound to handle. While the handle's database is lent
// to a dump, it refuses as described in handle_methods.cpp.
JSObjectRef MakeHandleMethod(JSContextRef ctx, int64_t handle, const HandleMethodEntry& entry);

// Defines each method on object as a read-only, hidden function that calls it with handle.
void DefineHandleMethods(JSContextRef ctx, JSObjectRef object, int64_t handle,
                         std::span<const HandleMethodEntry> methods);

}  // namespace velmora::render
