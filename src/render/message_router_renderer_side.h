// The render half of the query router: injects the query and cancel functions
// (cefQuery, cefQueryCancel) into each context it is given, sends queries and cancels
// to the host, keeps the page's callbacks until the answer arrives and calls them as
// page tasks of their context. Releasing a context drops its pending requests first and
// tells the host with one cancel message, so no answer reaches a released context.
// One router per web process, owned by the render process handler; it owns its pending
// requests and a retain of every context that has used it.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "framework/process_message.h"
#include "render/jsc/js_value.h"
#include "render/render_browser.h"
#include "router/browser_info_map.h"
#include "router/id_generator.h"
#include "router/router_config.h"

namespace velmora::render {

class TCefMessageRouterRendererSide
    : public std::enable_shared_from_this<TCefMessageRouterRendererSide> {
 public:
  // A router when the configuration is valid, else null.
  static std::shared_ptr<TCefMessageRouterRendererSide> New(const TCefMessageRouterConfig& config);

  explicit TCefMessageRouterRendererSide(const TCefMessageRouterConfig& config);
  TCefMessageRouterRendererSide(const TCefMessageRouterRendererSide&) = delete;
  TCefMessageRouterRendererSide& operator=(const TCefMessageRouterRendererSide&) = delete;
  // Drops what is still pending without calling the page; reports how many.
  ~TCefMessageRouterRendererSide();

  void OnContextCreated(const RenderBrowserPtr& browser, const RenderFrameInfo& frame,
                        JSContextRef ctx);
  void OnContextReleased(const RenderBrowserPtr& browser, const RenderFrameInfo& frame,
                         JSContextRef ctx);
  // True for an answer (the query message name), false for any other message.
  bool OnProcessMessageReceived(const RenderBrowserPtr& browser, ProcessId source,
                                const ProcessMessage& message);

  // Pending requests: of one context (within browser when given), else of browser,
  // else of all browsers.
  int GetPendingCount(const IRenderBrowser* browser, JSContextRef ctx);

 private:
  struct TRequestInfo {
    bool persistent = false;
    jsc::JsProtected success_callback;
    jsc::JsProtected failure_callback;
  };
  using RequestId = std::pair<int32_t, int32_t>;  // (context id, request id)
  using RequestMap = TBrowserInfoMap<RequestId, TRequestInfo>;
  struct TV8Handler;

  JSValueRef OnQueryCall(TV8Handler& handler, JSContextRef ctx, size_t argc, const JSValueRef* argv,
                         JSValueRef* exception);
  JSValueRef OnCancelCall(TV8Handler& handler, JSContextRef ctx, size_t argc, const JSValueRef* argv,
                          JSValueRef* exception);
  int32_t ContextIdOf(TV8Handler& handler, JSContextRef ctx);

  int32_t CreateContextId(JSContextRef ctx);
  int32_t FindContextId(JSContextRef ctx, bool remove);
  JSGlobalContextRef FindContext(int32_t context_id) const;

  int32_t SendQuery(IRenderBrowser& browser, int64_t frame_id, bool is_main_frame, int32_t context_id,
                    std::u16string request, bool persistent, jsc::JsProtected success,
                    jsc::JsProtected failure);
  bool SendCancel(IRenderBrowser& browser, int32_t context_id, int32_t request_id);
  // The request, removed when always_remove or when it is not persistent.
  std::shared_ptr<TRequestInfo> GetRequestInfo(int browser_id, int32_t context_id, int32_t request_id,
                                               bool always_remove, bool& removed);

  void ExecuteSuccessCallback(int browser_id, int32_t context_id, int32_t request_id,
                              const std::u16string& response);
  void ExecuteFailureCallback(int browser_id, int32_t context_id, int32_t request_id,
                              int32_t error_code, const std::u16string& error_message);

  TCefMessageRouterConfig fconfig;
  std::string fquery_message_name;
  std::string fcancel_message_name;
  TIdGeneratorInt fcontext_id_generator;
  TIdGeneratorInt frequest_id_generator;
  RequestMap fbrowser_request_info_map;
  std::unordered_map<int32_t, jsc::JsGlobalContext> fcontext_map;
};

}  // namespace velmora::render
