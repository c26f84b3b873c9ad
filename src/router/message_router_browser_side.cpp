#include "router/message_router_browser_side.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "common/utf8.h"
#include "router/router_messages.h"

namespace velmora {

struct TCefMessageRouterBrowserSide::TQueryInfo {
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
class TCefMessageRouterBrowserSide::TCallBack final
    : public ICefMessageRouterBrowserSideCallBack,
      public std::enable_shared_from_this<TCallBack> {
 public:
  TCallBack(std::weak_ptr<TCefMessageRouterBrowserSide> router, std::shared_ptr<TaskRunner> ui,
            int browser_id, int32_t context_id, int64_t query_id, bool persistent)
      : frouter(std::move(router)),
        fui(std::move(ui)),
        fbrowser_id(browser_id),
        fcontext_id(context_id),
        fquery_id(query_id),
        fpersistent(persistent) {}

  int32_t ContextId() const override { return fcontext_id; }

  // From another thread one task carries the answer to the UI thread and delivers it
  // there: it is already a task, so a second hop would only add a main-loop turn.
  // On the UI thread the answer is posted, since the handler may still be inside OnQuery
  // (the query is stored only after it returns). A large answer is moved, never copied.
  void Success(std::string response) override {
    if (!fui->BelongsToCurrentThread()) {
      fui->PostTask([self = shared_from_this(), response = std::move(response)]() mutable {
        self->DeliverSuccess(std::move(response));
      });
      return;
    }
    if (!fattached) return;
    fui->PostTask([router = frouter, browser_id = fbrowser_id, query_id = fquery_id, response = std::move(response)] {
      if (auto r = router.lock()) r->OnCallbackSuccess(browser_id, query_id, response);
    });
    if (!fpersistent) Detach();
  }

  void Failure(int error_code, const std::string& error_message) override {
    if (!fui->BelongsToCurrentThread()) {
      fui->PostTask([self = shared_from_this(), error_code, error_message] {
        self->DeliverFailure(error_code, error_message);
      });
      return;
    }
    if (!fattached) return;
    fui->PostTask([router = frouter, browser_id = fbrowser_id, query_id = fquery_id, error_code,
                   error_message] {
      if (auto r = router.lock()) r->OnCallbackFailure(browser_id, query_id, error_code, error_message);
    });
    Detach();
  }

  void Detach() {
    fattached = false;
    frouter.reset();
  }

 private:
  // On the UI thread, from a task.
  void DeliverSuccess(const std::string& response) {
    if (!fattached) return;
    auto router = frouter.lock();
    if (!fpersistent) Detach();
    if (router) router->OnCallbackSuccess(fbrowser_id, fquery_id, response);
  }

  void DeliverFailure(int error_code, const std::string& error_message) {
    if (!fattached) return;
    auto router = frouter.lock();
    Detach();
    if (router) router->OnCallbackFailure(fbrowser_id, fquery_id, error_code, error_message);
  }

  std::weak_ptr<TCefMessageRouterBrowserSide> frouter;
  std::shared_ptr<TaskRunner> fui;
  int fbrowser_id;
  int32_t fcontext_id;
  int64_t fquery_id;
  bool fpersistent;
  bool fattached = true;
};

std::shared_ptr<TCefMessageRouterBrowserSide> TCefMessageRouterBrowserSide::New(
    const TCefMessageRouterConfig& config) {
  if (!IsValidConfig(config)) return nullptr;
  return Create(config);
}

std::shared_ptr<TCefMessageRouterBrowserSide> TCefMessageRouterBrowserSide::Create(
    const TCefMessageRouterConfig& config, std::shared_ptr<TaskRunner> ui_runner) {
  if (!ui_runner) ui_runner = GetTaskRunner(ThreadId::UI);
  if (!ui_runner) {
    std::fprintf(stderr, "TCefMessageRouterBrowserSide: no UI task runner registered\n");
    std::abort();
  }
  return std::make_shared<TCefMessageRouterBrowserSide>(Token{}, config, std::move(ui_runner));
}

TCefMessageRouterBrowserSide::TCefMessageRouterBrowserSide(Token, const TCefMessageRouterConfig& config,
                                                           std::shared_ptr<TaskRunner> ui_runner)
    : fconfig(config),
      fquery_message_name(velmora::QueryMessageName(config)),
      fcancel_message_name(velmora::CancelMessageName(config)),
      fui_runner(std::move(ui_runner)) {}

TCefMessageRouterBrowserSide::~TCefMessageRouterBrowserSide() {
  // The owner cancels everything before releasing the router (application shut-down).
  if (const size_t left = fbrowser_query_info_map.Size()) {
    std::fprintf(stderr, "有%zu条消息未注销\n", left);
    fbrowser_query_info_map.Clear();
  }
}

void TCefMessageRouterBrowserSide::CheckUiThread(const char* where) const {
  if (!fui_runner->BelongsToCurrentThread()) {
    std::fprintf(stderr, "TCefMessageRouterBrowserSide::%s called off the UI thread\n", where);
    std::abort();
  }
}

void TCefMessageRouterBrowserSide::SetQueryFilter(QueryFilter filter) {
  CheckUiThread("SetQueryFilter");
  fquery_filter = std::move(filter);
}

bool TCefMessageRouterBrowserSide::AddHandler(const HandlerPtr& handler, bool first) {
  CheckUiThread("AddHandler");
  if (!handler) return false;
  if (std::find(fhandler_set.begin(), fhandler_set.end(), handler) != fhandler_set.end()) return false;
  if (first) {
    fhandler_set.insert(fhandler_set.begin(), handler);
  } else {
    fhandler_set.push_back(handler);
  }
  return true;
}

bool TCefMessageRouterBrowserSide::RemoveHandler(const HandlerPtr& handler) {
  CheckUiThread("RemoveHandler");
  auto it = std::find(fhandler_set.begin(), fhandler_set.end(), handler);
  if (it == fhandler_set.end()) return false;
  fhandler_set.erase(it);
  CancelPendingFor(nullptr, handler, true);
  return true;
}

void TCefMessageRouterBrowserSide::CancelPending(const BrowserPtr& browser, const HandlerPtr& handler) {
  CancelPendingFor(browser, handler, true);
}

int TCefMessageRouterBrowserSide::GetPendingCount(const BrowserPtr& browser, const HandlerPtr& handler) {
  CheckUiThread("GetPendingCount");
  if (fbrowser_query_info_map.Empty()) return 0;
  if (handler) {
    int count = 0;
    auto counter = [&](int, int64_t, const std::shared_ptr<TQueryInfo>& info, bool&) {
      if (info->handler == handler) ++count;
      return true;
    };
    if (browser) {
      fbrowser_query_info_map.ForEach(browser->GetIdentifier(), counter);
    } else {
      fbrowser_query_info_map.ForEach(counter);
    }
    return count;
  }
  if (browser) return static_cast<int>(fbrowser_query_info_map.Size(browser->GetIdentifier()));
  return static_cast<int>(fbrowser_query_info_map.Size());
}

void TCefMessageRouterBrowserSide::OnBeforeClose(const BrowserPtr& browser) {
  CancelPendingFor(browser, nullptr, false);
  if (browser) NotifyContextReleased(browser->GetIdentifier(), 0);
}

void TCefMessageRouterBrowserSide::OnRenderProcessTerminated(const BrowserPtr& browser) {
  CancelPendingFor(browser, nullptr, false);
  if (browser) NotifyContextReleased(browser->GetIdentifier(), 0);
}

void TCefMessageRouterBrowserSide::NotifyContextReleased(int browser_id, int32_t context_id) {
  CheckUiThread("NotifyContextReleased");
  const std::vector<HandlerPtr> handlers = fhandler_set;
  for (const auto& handler : handlers) handler->OnContextReleased(browser_id, context_id);
}

void TCefMessageRouterBrowserSide::OnBeforeBrowse(const BrowserPtr& browser, const FramePtr& frame) {
  if (frame && frame->IsMain()) CancelPendingFor(browser, nullptr, false);
}

bool TCefMessageRouterBrowserSide::OnProcessMessageReceived(const BrowserPtr& browser, ProcessId,
                                                            const ProcessMessage& message) {
  CheckUiThread("OnProcessMessageReceived");
  if (!browser) return false;
  const std::string& name = message.Name();
  if (name == fquery_message_name) {
    auto query = ParseQueryMessage(message);
    if (!query) {
      // The web process sent something this router never builds; drop it.
      std::fprintf(stderr, "TCefMessageRouterBrowserSide: malformed %s dropped\n", name.c_str());
      return true;
    }
    if (fhandler_set.empty() || (fquery_filter && !fquery_filter(*browser))) {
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
    const int64_t query_id = fquery_id_generator.GetNextId();
    auto callback = std::make_shared<TCallBack>(weak_from_this(), fui_runner, browser_id, query->context_id,
                                                query_id, query->persistent);
    const std::string request = Utf16ToUtf8(query->request);

    // Handlers added or removed while the query is offered do not change this offer.
    const std::vector<HandlerPtr> handlers = fhandler_set;
    HandlerPtr accepted;
    {
      struct Offering {
        int& depth;
        explicit Offering(int& d) : depth(d) { ++depth; }
        ~Offering() { --depth; }
      } offering(foffering);
      for (const auto& handler : handlers) {
        if (handler->OnQuery(browser, frame, query_id, request, query->persistent, callback)) {
          accepted = handler;
          break;
        }
      }
    }
    if (accepted) {
      auto info = std::make_shared<TQueryInfo>();
      info->browser = browser;
      info->frame_id = query->frame_id;
      info->is_main_frame = query->is_main_frame;
      info->context_id = query->context_id;
      info->request_id = query->request_id;
      info->persistent = query->persistent;
      info->callback = callback;
      info->handler = accepted;
      fbrowser_query_info_map.Add(browser_id, query_id, std::move(info));
    } else {
      callback.reset();
      SendQueryFailure(*browser, query->context_id, query->request_id, kCanceledErrorCode,
                       kCanceledErrorMessage);
    }
    if (foffering == 0 && !fheld_answers.empty()) {
      std::vector<Task> held;
      held.swap(fheld_answers);
      for (auto& answer : held) answer();
    }
    return true;
  }
  if (name == fcancel_message_name) {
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

FramePtr TCefMessageRouterBrowserSide::ResolveFrame(Browser& browser, int64_t frame_id,
                                                    bool is_main_frame) {
  return is_main_frame ? browser.GetMainFrame() : browser.GetFrame(frame_id);
}

void TCefMessageRouterBrowserSide::CancelPendingRequest(int browser_id, int32_t context_id,
                                                        int32_t request_id) {
  fbrowser_query_info_map.ForEach(
      browser_id, [&](int, int64_t query_id, const std::shared_ptr<TQueryInfo>& info, bool& remove) {
        if (info->context_id != context_id || (request_id != 0 && info->request_id != request_id)) {
          return true;
        }
        remove = true;
        CancelQuery(query_id, *info, false);
        return request_id == 0;
      });
}

void TCefMessageRouterBrowserSide::CancelPendingFor(const BrowserPtr& browser, const HandlerPtr& handler,
                                                    bool notify) {
  if (!fui_runner->BelongsToCurrentThread()) {
    fui_runner->PostTask([router = weak_from_this(), browser, handler, notify] {
      if (auto r = router.lock()) r->CancelPendingFor(browser, handler, notify);
    });
    return;
  }
  if (fbrowser_query_info_map.Empty()) return;
  auto visitor = [&](int, int64_t query_id, const std::shared_ptr<TQueryInfo>& info, bool& remove) {
    if (!handler || info->handler == handler) {
      remove = true;
      CancelQuery(query_id, *info, notify);
    }
    return true;
  };
  if (browser) {
    fbrowser_query_info_map.ForEach(browser->GetIdentifier(), visitor);
  } else {
    fbrowser_query_info_map.ForEach(visitor);
  }
}

void TCefMessageRouterBrowserSide::CancelQuery(int64_t query_id, TQueryInfo& info, bool notify) {
  if (notify) {
    SendQueryFailure(*info.browser, info.context_id, info.request_id, kCanceledErrorCode,
                     kCanceledErrorMessage);
  }
  FramePtr frame = ResolveFrame(*info.browser, info.frame_id, info.is_main_frame);
  info.handler->OnQueryCanceled(info.browser, frame, query_id);
  // The callback stays attached: a late answer is posted and then finds no query.
  info.callback.reset();
}

std::shared_ptr<TCefMessageRouterBrowserSide::TQueryInfo> TCefMessageRouterBrowserSide::GetQueryInfo(
    int browser_id, int64_t query_id, bool always_remove, bool& removed) {
  removed = false;
  auto visitor = [&](int, int64_t, const std::shared_ptr<TQueryInfo>& info, bool& remove) {
    remove = always_remove || !info->persistent;
    removed = remove;
    return true;
  };
  QueryMap::TFnVisitor<decltype(visitor)> v(visitor);
  return fbrowser_query_info_map.Find(browser_id, query_id, &v);
}

void TCefMessageRouterBrowserSide::OnCallbackSuccess(int browser_id, int64_t query_id,
                                                     const std::string& response) {
  if (foffering > 0) {
    // Run by a main loop spun inside some handler's OnQuery: that query is not stored
    // yet and may be this one. Held until the offer is over.
    fheld_answers.push_back([this, browser_id, query_id, response] {
      OnCallbackSuccess(browser_id, query_id, response);
    });
    return;
  }
  bool removed = false;
  auto info = GetQueryInfo(browser_id, query_id, false, removed);
  if (!info) return;
  SendQuerySuccess(*info->browser, info->context_id, info->request_id, response);
}

void TCefMessageRouterBrowserSide::OnCallbackFailure(int browser_id, int64_t query_id, int error_code,
                                                     const std::string& error_message) {
  if (foffering > 0) {
    fheld_answers.push_back([this, browser_id, query_id, error_code, error_message] {
      OnCallbackFailure(browser_id, query_id, error_code, error_message);
    });
    return;
  }
  bool removed = false;
  auto info = GetQueryInfo(browser_id, query_id, true, removed);
  if (!info) return;
  SendQueryFailure(*info->browser, info->context_id, info->request_id, error_code, error_message);
}

void TCefMessageRouterBrowserSide::SendQuerySuccess(Browser& browser, int32_t context_id,
                                                    int32_t request_id, const std::string& response) {
  browser.SendProcessMessage(ProcessId::Renderer,
                             BuildSuccessAnswer(fquery_message_name, context_id, request_id,
                                                Utf8ToUtf16(response)));
}

void TCefMessageRouterBrowserSide::SendQueryFailure(Browser& browser, int32_t context_id,
                                                    int32_t request_id, int error_code,
                                                    const std::string& error_message) {
  browser.SendProcessMessage(ProcessId::Renderer,
                             BuildFailureAnswer(fquery_message_name, context_id, request_id, error_code,
                                                Utf8ToUtf16(error_message)));
}

}  // namespace velmora
