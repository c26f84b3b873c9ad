#include "render/render_process_handler.h"

#include <utility>

#include "render/jsc/js_native.h"
#include "render/modules/builtin_modules.h"
#include "router/router_config.h"

namespace velmora::render {

RenderProcessHandler::RenderProcessHandler(ModuleEnvironment env)
    : tasks_(env.page_tasks),
      router_(PageQueryRouter::New(DefaultRouterConfig(), tasks_)),
      require_(std::make_unique<ModuleLoader>(std::move(env), DefaultRequireConfig())) {
  RegisterBuiltinModules(*require_);
}

RenderProcessHandler::~RenderProcessHandler() = default;

void RenderProcessHandler::OnContextCreated(const RenderBrowserPtr& browser, const RenderFrameInfo& frame,
                                            JSContextRef ctx) {
  router_->OnContextCreated(browser, frame, ctx);
  require_->OnContextCreated(ctx);
}

void RenderProcessHandler::OnContextReleased(const RenderBrowserPtr& browser, const RenderFrameInfo& frame,
                                             JSContextRef ctx) {
  router_->OnContextReleased(browser, frame, ctx);
  require_->OnContextReleased(ctx);
  tasks_.ForgetContext(JSContextGetGlobalContext(ctx));
  jsc::ReleaseUserData(JSContextGetGlobalContext(ctx));
}

bool RenderProcessHandler::OnProcessMessageReceived(const RenderBrowserPtr& browser, ProcessId source,
                                                    const ProcessMessage& message) {
  return router_->OnProcessMessageReceived(browser, source, message);
}

}  // namespace velmora::render
