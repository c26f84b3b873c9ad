#include "render/modules/builtin_modules.h"

namespace velmora::render {

void RegisterBuiltinModules(TCefRequireRender& loader) {
  (void)loader;
}

}  // namespace velmora::render
