#include "render/modules/sqlite/handle_methods.h"

#include "render/jsc/js_value.h"

namespace velmora::render {

void DefineHandleMethods(JSContextRef ctx, JSObjectRef object, int64_t handle,
                         std::span<const THandleMethod> methods) {
  for (const THandleMethod& entry : methods) {
    HandleMethod method = entry.method;
    jsc::SetProperty(ctx, object, entry.name,
                     jsc::MakeFunction(ctx, entry.name,
                                       [method, handle](const jsc::JsCall& call) { return method(call, handle); }),
                     jsc::kReadOnlyHidden);
  }
}

}  // namespace velmora::render
