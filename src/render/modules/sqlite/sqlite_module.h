// The "node-sqlite3" module: a page's way to open SQLite databases. Each instance owns
// the Database records opened through it (and through them their statements); freeing
// the instance (its page context went away) finalizes and closes all of them.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <memory>
#include <vector>

#include "render/jsc/js_native.h"
#include "render/modules/sqlite/sqlite_records.h"
#include "render/render_module.h"

namespace velmora::render {

class SqliteModule : public PageModule {
 public:
  static constexpr RenderModule kRenderModule{"node-sqlite3", "1.0.0"};

  explicit SqliteModule(const ModuleEnvironment& env);
  ~SqliteModule() override;
  JSValueRef Init(JSContextRef ctx, JSValueRef option) override;

  // The Database function: (filename, [mode], [callback]). receiver is the "this" of the
  // call (null when there is none); constructing is true for a new expression.
  JSValueRef OpenDatabase(JSContextRef ctx, JSObjectRef receiver, std::span<const JSValueRef> args,
                          bool constructing, JSValueRef* exception);

 private:
  PageTaskPoster& tasks_;
  std::vector<std::unique_ptr<DatabaseRecord>> collection_;
};

}  // namespace velmora::render
