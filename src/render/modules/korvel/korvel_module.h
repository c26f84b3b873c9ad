// The "korvel" module: dump(database, accountInfo) writes the standard package of an
// open Database (or of the Database of a Statement) under dumps/ in the data folder and
// returns the zip's path; dumpAsync(database, accountInfo, onProgress) writes the same
// package on a thread of its own and returns a promise of the path. The instance owns
// the asynchronous dumps it started: destroying it (the page goes away) ends them.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "render/jsc/js_native.h"
#include "render/modules/korvel/async_dump.h"
#include "render/render_module.h"

namespace velmora::render {

class KorvelModule : public PageModule {
 public:
  static constexpr RenderModule kRenderModule{"korvel", "1.0.0"};

  explicit KorvelModule(const ModuleEnvironment& env);
  ~KorvelModule() override;
  JSValueRef Init(JSContextRef ctx, JSValueRef option) override;

  // The dump function; throws its fixed texts through the call.
  JSValueRef Dump(const jsc::JsCall& call) const;
  // The dumpAsync function: a promise, rejected with dump's texts.
  JSValueRef DumpAsync(const jsc::JsCall& call);

 private:
  PageTaskPoster& tasks_;
  std::shared_ptr<TaskRunner> render_thread_;
  std::filesystem::path dumps_folder_;  // empty: the host named no folder
  std::vector<std::shared_ptr<AsyncDump>> dumps_;
};

}  // namespace velmora::render
