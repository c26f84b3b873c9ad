#include "router/query_router.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "common/utf8.h"
#include "router/router_messages.h"

namespace velmora {

struct HostQueryRouter::QueryInfo {
  BrowserPtr browser;
  int64_t frame_id = 0;
  bool is_main_frame = false;
  int32_t context_id = 0;
  int32_t request_id = 0;
  bool persistent = false;
  CallBackPtr callback;
  HandlerPtr handler;
};

// The callback given to the accepting handler. Its attached state is touched only on
// the UI thread; calls from other threads hop there first. It refers to the router
// weakly, so an answer arriving after the router is gone is dropped.
class HostQueryRouter::RouterCallback final
    : public QueryCallback,
      public std::enable_shared_from_this<RouterCallback> {
 public:
  RouterCallback(std::weak_ptr<HostQueryRouter> router, std::shared_ptr<TaskRunner> ui,
            int browser_id, int32_t context_id, int64_t query_id, bool persistent)
      : router_(std::move(router)),
        ui_(std::move(ui)),
        browser_id_(browser_id),
        context_id_(context_id),
        query_id_(query_id),
        persistent_(persistent) {}

  int32_t ContextId() const override { return context_id_; }

  // From another thread one task carries the answer to the UI thread and delivers it
  // there: it is already a task, so a second hop would only add a main-loop turn.
  // On the UI thread the answer is posted, since the handler may still be inside OnQuery
  // (the query is stored only after it returns). A large answer is moved, never copied.
  void Success(std::string response) override {
    if (!ui_->BelongsToCurrentThread()) {
      ui_->PostTask([self = shared_from_this(), response = std::move(response)]() mutable {
        self->DeliverSuccess(std::move(response));
      });
      return;
    }
    if (!attached_) return;
    ui_->PostTask([router = router_, browser_id = browser_id_, query_id = query_id_, response = std::move(response)] {
      if (auto r = router.lock()) r->OnCallbackSuccess(browser_id, query_id, response);
    });
    if (!persistent_) Detach();
  }

  void Failure(int error_code, const std::string& error_message) override {
    if (!ui_->BelongsToCurrentThread()) {
      ui_->PostTask([self = shared_from_this(), error_code, error_message] {
        self->DeliverFailure(error_code, error_message);
      });
      return;
    }
    if (!attached_) return;
    ui_->PostTask([router = router_, browser_id = browser_id_, query_id = query_id_, error_code,
                   error_message] {
      if (auto r = router.lock()) r->OnCallbackFailure(browser_id, query_id, error_code, error_message);
    });
    Detach();
  }

  void Detach() {
    attached_ = false;
    router_.reset();
  }

 private:
  // On the UI thread, from a task.
  void DeliverSuccess(const std::string& response) {
    if (!attached_) return;
    auto router = router_.lock();
    if (!persistent_) Detach();
    if (router) router->OnCallbackSuccess(browser_id_, query_id_, response);
  }

  void DeliverFailure(int error_code, const std::string& error_message) {
    if (!attached_) return;
    auto router = router_.lock();
    Detach();
    if (router) router->OnCallbackFailure(browser_id_, query_id_, error_code, error_message);
  }

  std::weak_ptr<HostQueryRouter> router_;
  std::shared_ptr<TaskRunner> ui_;
  int browser_id_;
  int32_t context_id_;
  int64_t query_id_;
  bool persistent_;
  bool attached_ = true;
};

std::shared_ptr<HostQueryRouter> HostQueryRouter::New(
    const QueryRouterConfig& config) {
  if (!IsValidConfig(config)) return nullptr;
  return Create(config);
}

std::shared_ptr<HostQueryRouter> HostQueryRouter::Create(
    const QueryRouterConfig& config, std::shared_ptr<TaskRunner> ui_runner) {
  if (!ui_runner) ui_runner = GetTaskRunner(ThreadId::kUI);
  if (!ui_runner) {
    std::fprintf(stderr, "TCefMessageRouterBrowserSide: no UI task runner registered\n");
    std::abort();
  }
  return std::make_shared<HostQueryRouter>(Token{}, config, std::move(ui_runner));
}

HostQueryRouter::HostQueryRouter(Token, const QueryRouterConfig& config,
                                                           std::shared_ptr<TaskRunner> ui_runner)
    : config_(config),
      query_message_name_(velmora::QueryMessageName(config)),
      cancel_message_name_(velmora::CancelMessageName(config)),
      ui_runner_(std::move(ui_runner)) {}

HostQueryRouter::~HostQueryRouter() {
  // The owner cancels everything before releasing the router (application shut-down).
  if (const size_t left = browser_query_info_map_.Size()) {
    std::fprintf(stderr, "有%zu条消息未注销\n", left);
    browser_query_info_map_.Clear();
  }
}

void HostQueryRouter::CheckUiThread(const char* where) const {
  if (!ui_runner_->BelongsToCurrentThread()) {
    std::fprintf(stderr, "TCefMessageRouterBrowserSide::%s called off the UI thread\n", where);
    std::abort();
  }
}

void HostQueryRouter::SetQueryFilter(QueryFilter filter) {
  CheckUiThread("SetQueryFilter");
  query_filter_ = std::move(filter);
}

bool HostQueryRouter::AddHandler(const HandlerPtr& handler, bool first) {
  CheckUiThread("AddHandler");
  if (!handler) return false;
  if (std::find(handler_set_.begin(), handler_set_.end(), handler) != handler_set_.end()) return false;
  if (first) {
    handler_set_.insert(handler_set_.begin(), handler);
  } else {
    handler_set_.push_back(handler);
  }
  return true;
}

bool HostQueryRouter::RemoveHandler(const HandlerPtr& handler) {
  CheckUiThread("RemoveHandler");
  auto it = std::find(handler_set_.begin(), handler_set_.end(), handler);
  if (it == handler_set_.end()) return false;
  handler_set_.erase(it);
  CancelPendingFor(nullptr, handler, true);
  return true;
}

void HostQueryRouter::CancelPending(const BrowserPtr& browser, const HandlerPtr& handler) {
  CancelPendingFor(browser, handler, true);
}

int HostQueryRouter::GetPendingCount(const BrowserPtr& browser, const HandlerPtr& handler) {
  CheckUiThread("GetPendingCount");
  if (browser_query_info_map_.Empty()) return 0;
  if (handler) {
    int count = 0;
    auto counter = [&](int, int64_t, const std::shared_ptr<QueryInfo>& info, bool&) {
      if (info->handler == handler) ++count;
      return true;
    };
    if (browser) {
      browser_query_info_map_.ForEach(browser->GetIdentifier(), counter);
    } else {
      browser_query_info_map_.ForEach(counter);
    }
    return count;
  }
  if (browser) return static_cast<int>(browser_query_info_map_.Size(browser->GetIdentifier()));
  return static_cast<int>(browser_query_info_map_.Size());
}

void HostQueryRouter::OnBeforeClose(const BrowserPtr& browser) {
  CancelPendingFor(browser, nullptr, false);
  if (browser) NotifyContextReleased(browser->GetIdentifier(), 0);
}

void HostQueryRouter::OnRenderProcessTerminated(const BrowserPtr& browser) {
  CancelPendingFor(browser, nullptr, false);
  if (browser) NotifyContextReleased(browser->GetIdentifier(), 0);
}

void HostQueryRouter::NotifyContextReleased(int browser_id, int32_t context_id) {
  CheckUiThread("NotifyContextReleased");
  const std::vector<HandlerPtr> handlers = handler_set_;
  for (const auto& handler : handlers) handler->OnContextReleased(browser_id, context_id);
}

void HostQueryRouter::OnBeforeBrowse(const BrowserPtr& browser, const FramePtr& frame) {
  if (frame && frame->IsMain()) CancelPendingFor(browser, nullptr, false);
}

bool HostQueryRouter::OnProcessMessageReceived(const BrowserPtr& browser, ProcessId,
                                                            const ProcessMessage& message) {
  CheckUiThread("OnProcessMessageReceived");
  if (!browser) return false;
  const std::string& name = message.Name();
  if (name == query_message_name_) {
    auto query = ParseQueryMessage(message);
    if (!query) {
      // The web process sent something this router never builds; drop it.
      std::fprintf(stderr, "TCefMessageRouterBrowserSide: malformed %s dropped\n", name.c_str());
      return true;
    }
    if (handler_set_.empty() || (query_filter_ && !query_filter_(*browser))) {
      SendQueryFailure(*browser, query->context_id, query->request_id, kCanceledErrorCode,
                       kCanceledErrorMessage);
      return true;
    }
    FramePtr frame = ResolveFrame(*browser, query->frame_id, query->is_main_frame);
    if (!frame) {
      // The browser keeps no record for this frame (too many frames): not served.
      SendQueryFailure(*browser, query->context_id, query->request_id, kCanceledErrorCode,
                       kCanceledErrorMessage);
      return true;
    }
    const int browser_id = browser->GetIdentifier();
    const int64_t query_id = query_id_generator_.GetNextId();
    auto callback = std::make_shared<RouterCallback>(weak_from_this(), ui_runner_, browser_id, query->context_id,
                                                query_id, query->persistent);
    const std::string request = Utf16ToUtf8(query->request);

    // Handlers added or removed while the query is offered do not change this offer.
    const std::vector<HandlerPtr> handlers = handler_set_;
    HandlerPtr accepted;
    {
      struct Offering {
        int& depth;
        explicit Offering(int& d) : depth(d) { ++depth; }
        ~Offering() { --depth; }
      } offering(offering_);
      for (const auto& handler : handlers) {
        if (handler->OnQuery(browser, frame, query_id, request, query->persistent, callback)) {
          accepted = handler;
          break;
        }
      }
    }
    if (accepted) {
      auto info = std::make_shared<QueryInfo>();
      info->browser = browser;
      info->frame_id = query->frame_id;
      info->is_main_frame = query->is_main_frame;
      info->context_id = query->context_id;
      info->request_id = query->request_id;
      info->persistent = query->persistent;
      info->callback = callback;
      info->handler = accepted;
      browser_query_info_map_.Add(browser_id, query_id, std::move(info));
    } else {
      callback.reset();
      SendQueryFailure(*browser, query->context_id, query->request_id, kCanceledErrorCode,
                       kCanceledErrorMessage);
    }
    if (offering_ == 0 && !held_answers_.empty()) {
      std::vector<Task> held;
      held.swap(held_answers_);
      for (auto& answer : held) answer();
    }
    return true;
  }
  if (name == cancel_message_name_) {
    auto cancel = ParseCancelMessage(message);
    if (!cancel) {
      std::fprintf(stderr, "TCefMessageRouterBrowserSide: malformed %s dropped\n", name.c_str());
      return false;
    }
    CancelPendingRequest(browser->GetIdentifier(), cancel->context_id, cancel->request_id);
    // Request id 0 is how the web process reports that a context went away.
    if (cancel->request_id == 0) NotifyContextReleased(browser->GetIdentifier(), cancel->context_id);
    return false;
  }
  return false;
}

FramePtr HostQueryRouter::ResolveFrame(Browser& browser, int64_t frame_id,
                                                    bool is_main_frame) {
  return is_main_frame ? browser.GetMainFrame() : browser.GetFrame(frame_id);
}

void HostQueryRouter::CancelPendingRequest(int browser_id, int32_t context_id,
                                                        int32_t request_id) {
  browser_query_info_map_.ForEach(
      browser_id, [&](int, int64_t query_id, const std::shared_ptr<QueryInfo>& info, bool& remove) {
        if (info->context_id != context_id || (request_id != 0 && info->request_id != request_id)) {
          return true;
        }
        remove = true;
        CancelQuery(query_id, *info, false);
        return request_id == 0;
      });
}

void HostQueryRouter::CancelPendingFor(const BrowserPtr& browser, const HandlerPtr& handler,
                                                    bool notify) {
  if (!ui_runner_->BelongsToCurrentThread()) {
    ui_runner_->PostTask([router = weak_from_this(), browser, handler, notify] {
      if (auto r = router.lock()) r->CancelPendingFor(browser, handler, notify);
    });
    return;
  }
  if (browser_query_info_map_.Empty()) return;
  auto visitor = [&](int, int64_t query_id, const std::shared_ptr<QueryInfo>& info, bool& remove) {
    if (!handler || info->handler == handler) {
      remove = true;
      CancelQuery(query_id, *info, notify);
    }
    return true;
  };
  if (browser) {
    browser_query_info_map_.ForEach(browser->GetIdentifier(), visitor);
  } else {
    browser_query_info_map_.ForEach(visitor);
  }
}

void HostQueryRouter::CancelQuery(int64_t query_id, QueryInfo& info, bool notify) {
  if (notify) {
    SendQueryFailure(*info.browser, info.context_id, info.request_id, kCanceledErrorCode,
                     kCanceledErrorMessage);
  }
  FramePtr frame = ResolveFrame(*info.browser, info.frame_id, info.is_main_frame);
  info.handler->OnQueryCanceled(info.browser, frame, query_id);
  // The callback stays attached: a late answer is posted and then finds no query.
  info.callback.reset();
}

std::shared_ptr<HostQueryRouter::QueryInfo> HostQueryRouter::GetQueryInfo(
    int browser_id, int64_t query_id, bool always_remove, bool& removed) {
  removed = false;
  auto visitor = [&](int, int64_t, const std::shared_ptr<QueryInfo>& info, bool& remove) {
    remove = always_remove || !info->persistent;
    removed = remove;
    return true;
  };
  QueryMap::FunctionVisitor<decltype(visitor)> v(visitor);
  return browser_query_info_map_.Find(browser_id, query_id, &v);
}

void HostQueryRouter::OnCallbackSuccess(int browser_id, int64_t query_id,
                                                     const std::string& response) {
  if (offering_ > 0) {
    // Run by a main loop spun inside some handler's OnQuery: that query is not stored
    // yet and may be this one. Held until the offer is over.
    held_answers_.push_back([this, browser_id, query_id, response] {
      OnCallbackSuccess(browser_id, query_id, response);
    });
    return;
  }
  bool removed = false;
  auto info = GetQueryInfo(browser_id, query_id, false, removed);
  if (!info) return;
  SendQuerySuccess(*info->browser, info->context_id, info->request_id, response);
}

void HostQueryRouter::OnCallbackFailure(int browser_id, int64_t query_id, int error_code,
                                                     const std::string& error_message) {
  if (offering_ > 0) {
    held_answers_.push_back([this, browser_id, query_id, error_code, error_message] {
      OnCallbackFailure(browser_id, query_id, error_code, error_message);
    });
    return;
  }
  bool removed = false;
  auto info = GetQueryInfo(browser_id, query_id, true, removed);
  if (!info) return;
  SendQueryFailure(*info->browser, info->context_id, info->request_id, error_code, error_message);
}

void HostQueryRouter::SendQuerySuccess(Browser& browser, int32_t context_id,
                                                    int32_t request_id, const std::string& response) {
  browser.SendProcessMessage(ProcessId::kRenderer,
                             BuildSuccessAnswer(query_message_name_, context_id, request_id,
                                                Utf8ToUtf16(response)));
}

void HostQueryRouter::SendQueryFailure(Browser& browser, int32_t context_id,
                                                    int32_t request_id, int error_code,
                                                    const std::string& error_message) {
  browser.SendProcessMessage(ProcessId::kRenderer,
                             BuildFailureAnswer(query_message_name_, context_id, request_id, error_code,
                                                Utf8ToUtf16(error_message)));
}

}  // namespace velmora
