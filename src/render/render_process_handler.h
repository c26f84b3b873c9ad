// The render process handler: wires the renderer half of the query router and the
// module loader (with the built-in modules) into every context it is told about, and
// hands the host's answers to the router. One per web process, created by the extension's
// entry point; owns the router and the loader.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <memory>

#include "framework/process_message.h"
#include "render/module_loader.h"
#include "render/page_query_router.h"
#include "render/render_browser.h"

namespace velmora::render {

class RenderProcessHandler {
 public:
  // Router and loader of the default configurations, both posting page tasks through
  // env.page_tasks; registers the built-in modules, which are made with env.
  explicit RenderProcessHandler(ModuleEnvironment env);
  RenderProcessHandler(const RenderProcessHandler&) = delete;
  RenderProcessHandler& operator=(const RenderProcessHandler&) = delete;
  ~RenderProcessHandler();

  // cefQuery, cefQueryCancel, then cefRequire.
  void OnContextCreated(const RenderBrowserPtr& browser, const RenderFrameInfo& frame, JSContextRef ctx);
  // The context's pending queries are cancelled first, then its module instances are
  // destroyed; its queued page tasks and hidden user data go last.
  void OnContextReleased(const RenderBrowserPtr& browser, const RenderFrameInfo& frame, JSContextRef ctx);
  bool OnProcessMessageReceived(const RenderBrowserPtr& browser, ProcessId source,
                                const ProcessMessage& message);

  PageQueryRouter& Router() { return *router_; }

 private:
  PageTaskPoster& tasks_;
  std::shared_ptr<PageQueryRouter> router_;
  std::unique_ptr<ModuleLoader> require_;
};

}  // namespace velmora::render
