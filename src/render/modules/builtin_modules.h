// The one place that registers the built-in modules with the module loader, in the
// order the render process handler needs them.
#pragma once

#include "render/require_render.h"

namespace velmora::render {

void RegisterBuiltinModules(TCefRequireRender& loader);

}  // namespace velmora::render
