#include "render/modules/builtin_modules.h"

#include "render/modules/korvel/korvel_module.h"
#include "render/modules/sqlite/node_sqlite3.h"

namespace velmora::render {

void RegisterBuiltinModules(TCefRequireRender& loader) {
  loader.Register<TNode_Sqlite3>();
  loader.Register<TKorvel>();
}

}  // namespace velmora::render
