#include "render/modules/builtin_modules.h"

#include "render/modules/korvel/korvel_module.h"
#include "render/modules/sqlite/sqlite_module.h"

namespace velmora::render {

void RegisterBuiltinModules(ModuleLoader& loader) {
  loader.Register<SqliteModule>();
  loader.Register<KorvelModule>();
}

}  // namespace velmora::render
