// The host half of the query router: receives the pages' query and cancel messages,
// offers each query to the registered handlers in order, keeps accepted queries pending
// until answered or cancelled, and sends the answers back to the page.
// All router state lives on the UI thread; callbacks may be called from any thread and
// hop to the UI thread through the runner the router was made with. Answers reach the UI thread
// in batches (one task for all that arrive before it runs) and leave for each page's web
// process as one message per batch, in the order they were given.
// A request longer than a query message carries comes in a file (query file message);
// any request larger than kMaxRequestBytes is dropped with a log line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/answer_codes.h"
#include "framework/browser.h"
#include "framework/process_message.h"
#include "framework/task_runner.h"
#include "router/browser_info_map.h"
#include "router/id_generator.h"
#include "router/router_config.h"
#include "router/router_messages.h"

namespace velmora {

// Where a handler answers one query. Success may be called any number of times for a
// persistent query; Failure ends the query. Callable from any thread.
class QueryCallback {
 public:
  virtual ~QueryCallback() = default;
  // UTF-8. Taken by value: a large answer handed over with std::move is not copied on
  // its way to the UI thread.
  virtual void Success(std::string response) = 0;
  virtual void Failure(int error_code, const std::string& error_message) = 0;
  // The page context (its render-side id) the query came from; 0 when not known.
  // Together with the browser id it names the page that owns what a query opens.
  virtual int32_t ContextId() const { return 0; }
};
using QueryCallbackPtr = std::shared_ptr<QueryCallback>;

// A host query handler. Both operations run on the UI thread and return without
// running its loop: work that waits (a store, a dialog's answer) answers later through
// the callback.
class QueryHandler {
 public:
  virtual ~QueryHandler() = default;
  // request: the page's request text as UTF-8. Return true to accept the query (and
  // answer it later, or now, through callback); false passes it to the next handler.
  virtual bool OnQuery(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id,
                       const std::string& request, bool persistent, const QueryCallbackPtr& callback) = 0;
  // The accepted query was cancelled; answers given through its callback reach nobody.
  virtual void OnQueryCanceled(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id) = 0;
  // A page context of the browser went away (context_id 0: every context of the
  // browser, which closed or lost its web process). What the handler keeps for that
  // page beyond single queries is freed here. Its pending queries were cancelled first.
  virtual void OnContextReleased(int browser_id, int32_t context_id) {
    (void)browser_id;
    (void)context_id;
  }
};
using HandlerPtr = std::shared_ptr<QueryHandler>;

// Message of the kCanceledErrorCode failure sent when no handler accepts a query or a
// pending one is cancelled with notice.
inline constexpr const char* kCanceledErrorMessage = "The query has been canceled";

class QueryRouter {
 public:
  virtual ~QueryRouter() = default;
  // false when already registered; first = offer before the others.
  virtual bool AddHandler(const HandlerPtr& handler, bool first) = 0;
  // false when not registered; otherwise its pending queries are cancelled and the
  // pages receive the cancel failure.
  virtual bool RemoveHandler(const HandlerPtr& handler) = 0;
  // Cancels with notice the pending queries of browser and/or handler (null = any).
  // Callable from any thread.
  virtual void CancelPending(const BrowserPtr& browser, const HandlerPtr& handler) = 0;
  virtual int GetPendingCount(const BrowserPtr& browser, const HandlerPtr& handler) = 0;
  // Browser events the hosting window forwards (cancel silently).
  virtual void OnBeforeClose(const BrowserPtr& browser) = 0;
  virtual void OnRenderProcessTerminated(const BrowserPtr& browser) = 0;
  virtual void OnBeforeBrowse(const BrowserPtr& browser, const FramePtr& frame) = 0;
  // true for a query message, false for a cancel message and anything else.
  virtual bool OnProcessMessageReceived(const BrowserPtr& browser, ProcessId source,
                                        const ProcessMessage& message) = 0;
};

class HostQueryRouter final : public QueryRouter, public std::enable_shared_from_this<HostQueryRouter> {
 public:
  // Decides whether queries coming through a browser are served at all (the host checks
  // the main frame's origin). A refused query is answered with the cancel failure.
  using QueryFilter = std::function<bool(Browser& browser)>;

  // ui_runner: the UI thread's runner, where the router's state lives and answers are
  // delivered (required). None when the configuration is invalid.
  static std::shared_ptr<HostQueryRouter> New(std::shared_ptr<TaskRunner> ui_runner,
                                              const QueryRouterConfig& config = DefaultRouterConfig());
  // Without validation.
  static std::shared_ptr<HostQueryRouter> Create(const QueryRouterConfig& config,
                                                 std::shared_ptr<TaskRunner> ui_runner);

  ~HostQueryRouter() override;

  bool AddHandler(const HandlerPtr& handler, bool first) override;
  bool RemoveHandler(const HandlerPtr& handler) override;
  void CancelPending(const BrowserPtr& browser, const HandlerPtr& handler) override;
  int GetPendingCount(const BrowserPtr& browser, const HandlerPtr& handler) override;
  void OnBeforeClose(const BrowserPtr& browser) override;
  void OnRenderProcessTerminated(const BrowserPtr& browser) override;
  void OnBeforeBrowse(const BrowserPtr& browser, const FramePtr& frame) override;
  bool OnProcessMessageReceived(const BrowserPtr& browser, ProcessId source,
                                const ProcessMessage& message) override;
  // The same, taking the request texts out of message instead of copying them.
  bool OnProcessMessageReceived(const BrowserPtr& browser, ProcessId source, ProcessMessage&& message);

  void SetQueryFilter(QueryFilter filter);

  const std::string& QueryMessageName() const { return query_message_name_; }
  const std::string& CancelMessageName() const { return cancel_message_name_; }
  const std::string& QueryFileMessageName() const { return query_file_message_name_; }

  struct QueryInfo;
  class RouterCallback;
  struct PendingAnswer;
  class AnswerQueue;

 private:
  struct Token {};

 public:
  HostQueryRouter(Token, const QueryRouterConfig& config, std::shared_ptr<TaskRunner> ui_runner);

 private:
  friend class RouterCallback;
  using QueryMap = BrowserInfoMap<int64_t, QueryInfo>;

  // The request of one query of a message as UTF-8, its UTF-16 form freed; none when it
  // is dropped (with a log line).
  static std::optional<std::string> TakeRequest(RouterQueryMessage& query);
  // Offers one query of the page to the handlers, or answers it as cancelled.
  void HandleQuery(const BrowserPtr& browser, const RouterQueryMessage& query, const std::string& request);
  void CancelPendingFor(const BrowserPtr& browser, const HandlerPtr& handler, bool notify);
  void CancelPendingRequest(int browser_id, int32_t context_id, int32_t request_id);
  void NotifyContextReleased(int browser_id, int32_t context_id);
  void CancelQuery(int64_t query_id, QueryInfo& info, bool notify);
  std::shared_ptr<QueryInfo> GetQueryInfo(int browser_id, int64_t query_id, bool always_remove,
                                          bool& removed);
  // On the UI thread: sends the answers whose queries are still pending.
  void DeliverAnswers(std::vector<PendingAnswer> batch);
  void SendQueryFailure(Browser& browser, int32_t context_id, int32_t request_id, int error_code,
                        const std::string& error_message);
  FramePtr ResolveFrame(Browser& browser, int64_t frame_id, bool is_main_frame);
  void CheckUiThread(const char* where) const;

  QueryRouterConfig config_;
  std::string query_message_name_;
  std::string cancel_message_name_;
  std::string query_file_message_name_;
  IdGenerator64 query_id_generator_;
  std::vector<HandlerPtr> handler_set_;
  QueryMap browser_query_info_map_;
  std::shared_ptr<TaskRunner> ui_runner_;
  std::shared_ptr<AnswerQueue> answers_;  // shared with the callbacks; set by Create
  QueryFilter query_filter_;
};

}  // namespace velmora
