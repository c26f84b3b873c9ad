// The one place that registers the built-in modules with the module loader, in the
// order the render process handler needs them.
#pragma once

#include "render/module_loader.h"

namespace velmora::render {

void RegisterBuiltinModules(ModuleLoader& loader);

}  // namespace velmora::render
