#include "render/render_process_handler.h"

#include "render/jsc/js_native.h"
#include "render/modules/builtin_modules.h"
#include "render/page_task.h"
#include "router/router_config.h"

namespace velmora::render {

TKorvelRenderProcessHandler::TKorvelRenderProcessHandler()
    : FRouter(TCefMessageRouterRendererSide::New(DefaultRouterConfig())),
      FRequire(std::make_unique<TCefRequireRender>(DefaultRequireConfig())) {
  RegisterBuiltinModules(*FRequire);
}

TKorvelRenderProcessHandler::~TKorvelRenderProcessHandler() = default;

void TKorvelRenderProcessHandler::OnContextCreated(const RenderBrowserPtr& browser,
                                                   const RenderFrameInfo& frame, JSContextRef ctx) {
  FRouter->OnContextCreated(browser, frame, ctx);
  FRequire->OnContextCreated(ctx);
}

void TKorvelRenderProcessHandler::OnContextReleased(const RenderBrowserPtr& browser,
                                                    const RenderFrameInfo& frame, JSContextRef ctx) {
  FRouter->OnContextReleased(browser, frame, ctx);
  FRequire->OnContextReleased(ctx);
  ForgetPageTasks(JSContextGetGlobalContext(ctx));
  jsc::ReleaseUserData(JSContextGetGlobalContext(ctx));
}

bool TKorvelRenderProcessHandler::OnProcessMessageReceived(const RenderBrowserPtr& browser,
                                                           ProcessId source, const ProcessMessage& message) {
  return FRouter->OnProcessMessageReceived(browser, source, message);
}

}  // namespace velmora::render
