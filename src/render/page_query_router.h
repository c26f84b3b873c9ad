// The render half of the query router: injects the query and cancel functions
// (cefQuery, cefQueryCancel) into each context it is given, sends queries and cancels
// to the host, keeps the page's callbacks until the answer arrives and calls them as
// page tasks of their context. Releasing a context drops its pending requests first and
// tells the host with one cancel message, so no answer reaches a released context.
// Queries sent while answer callbacks of one message are still to run (typically, by
// those callbacks) are held and leave together, a few per message, at the latest after
// the last of those callbacks ran: fewer messages, and no query waits longer than the
// callbacks queued before it. A request above 64 MiB as UTF-8 is refused with an Error;
// one longer than a query message carries leaves at once in a request file
// (router_messages.h).
// One router per web process, owned by the render process handler; it owns its pending
// requests and a retain of every context that has used it, and posts the callbacks
// through the page task poster it is made with.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/unique_fd.h"
#include "framework/process_message.h"
#include "render/context_id_registry.h"
#include "render/jsc/js_value.h"
#include "render/page_task.h"
#include "render/render_browser.h"
#include "router/browser_info_map.h"
#include "router/id_generator.h"
#include "router/router_config.h"
#include "router/router_messages.h"

namespace velmora::render {

class PageQueryRouter : public std::enable_shared_from_this<PageQueryRouter> {
 public:
  // A router when the configuration is valid, else null. tasks: not owned, outlives
  // the router.
  static std::shared_ptr<PageQueryRouter> New(const QueryRouterConfig& config, PageTaskPoster& tasks);

  PageQueryRouter(const QueryRouterConfig& config, PageTaskPoster& tasks);
  PageQueryRouter(const PageQueryRouter&) = delete;
  PageQueryRouter& operator=(const PageQueryRouter&) = delete;
  // Drops what is still pending without calling the page; reports how many.
  ~PageQueryRouter();

  void OnContextCreated(const RenderBrowserPtr& browser, const RenderFrameInfo& frame, JSContextRef ctx);
  void OnContextReleased(const RenderBrowserPtr& browser, const RenderFrameInfo& frame, JSContextRef ctx);
  // True for an answer (the query message name), false for any other message.
  bool OnProcessMessageReceived(const RenderBrowserPtr& browser, ProcessId source,
                                const ProcessMessage& message);

  // Pending requests: of one context (within browser when given), else of browser,
  // else of all browsers.
  int GetPendingCount(const RenderBrowser* browser, JSContextRef ctx);

 private:
  struct RequestInfo {
    bool persistent = false;
    jsc::JsProtected success_callback;
    jsc::JsProtected failure_callback;
  };
  using RequestId = std::pair<int32_t, int32_t>;  // (context id, request id)
  using RequestMap = BrowserInfoMap<RequestId, RequestInfo>;
  struct PageFunctions;

  JSValueRef OnQueryCall(PageFunctions& handler, JSContextRef ctx, size_t argc, const JSValueRef* argv,
                         JSValueRef* exception);
  JSValueRef OnCancelCall(PageFunctions& handler, JSContextRef ctx, size_t argc, const JSValueRef* argv,
                          JSValueRef* exception);
  int32_t ContextIdOf(PageFunctions& handler, JSContextRef ctx);

  // file: the request's text in a request file (request is empty then).
  int32_t SendQuery(const RenderBrowserPtr& browser, int64_t frame_id, bool is_main_frame, int32_t context_id,
                    std::u16string request, std::optional<UniqueFd> file, bool persistent,
                    jsc::JsProtected success, jsc::JsProtected failure);
  bool SendCancel(RenderBrowser& browser, int32_t context_id, int32_t request_id);
  // The request, removed when always_remove or when it is not persistent.
  std::shared_ptr<RequestInfo> GetRequestInfo(int browser_id, int32_t context_id, int32_t request_id,
                                              bool always_remove, bool& removed);

  // Runs the answer's callback as a task of its page.
  void Dispatch(int browser_id, RouterAnswerMessage answer);
  // An answer task ran or was dropped: after the last one, the held queries leave.
  void AnswerTaskEnded();
  // Sends the held queries, one message per page in the order they were first held.
  void SendHeldQueries();

  // Queries held for one page, in one message.
  struct HeldQueries {
    RenderBrowserPtr browser;
    ProcessMessage message;
    size_t units = 0;  // UTF-16 units of their request texts
  };
  void ExecuteSuccessCallback(int browser_id, int32_t context_id, int32_t request_id,
                              const std::u16string& response);
  void ExecuteFailureCallback(int browser_id, int32_t context_id, int32_t request_id, int32_t error_code,
                              const std::u16string& error_message);

  QueryRouterConfig config_;
  PageTaskPoster& tasks_;
  std::string query_message_name_;
  std::string cancel_message_name_;
  std::string query_file_message_name_;
  IdGenerator request_id_generator_;
  RequestMap browser_request_info_map_;
  ContextIdRegistry contexts_;
  int answer_tasks_ = 0;                // answer tasks posted and not yet run or dropped
  size_t answer_units_since_hint_ = 0;  // answer text given to pages since the last GC hint
  std::vector<HeldQueries> held_;
};

}  // namespace velmora::render
