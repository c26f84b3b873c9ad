// The "korvel" module: dump(database, accountInfo) writes the standard package of an
// open Database (or of the Database of a Statement) under dumps/ in the data folder and
// returns the zip's path. Holds no state.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include "render/jsc/js_native.h"
#include "render/render_module.h"

namespace velmora::render {

class TKorvel : public TCefRenderModule {
 public:
  static constexpr RenderModule kRenderModule{"korvel", "1.0.0"};

  JSValueRef Init(JSContextRef ctx, JSValueRef option) override;

  // The dump function; throws its fixed texts through the call.
  static JSValueRef Dump(const jsc::JsCall& call);
};

}  // namespace velmora::render
