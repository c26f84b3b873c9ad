#include "router/query_router.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <utility>

#include "common/utf8.h"
#include "router/request_file.h"
#include "router/router_messages.h"

namespace velmora {

struct HostQueryRouter::QueryInfo {
  BrowserPtr browser;
  int64_t frame_id = 0;
  bool is_main_frame = false;
  int32_t context_id = 0;
  int32_t request_id = 0;
  bool persistent = false;
  QueryCallbackPtr callback;
  HandlerPtr handler;
};

// An answer on its way to the UI thread.
struct HostQueryRouter::PendingAnswer {
  // Set for an answer given on another thread: whether it still counts is decided on the
  // UI thread, where the callback's state lives. Null: already decided when given.
  std::shared_ptr<RouterCallback> callback;
  int browser_id = 0;
  int64_t query_id = 0;
  bool success = false;
  std::string text;  // the response, or the failure's message
  int error_code = 0;
};

// Carries answers to the UI thread: the first answer after a delivery posts one task,
// which delivers every answer that has arrived by the time it runs. Shared by the router
// and its callbacks; refers to the router weakly, so answers arriving after the router
// is gone are dropped.
class HostQueryRouter::AnswerQueue final : public std::enable_shared_from_this<AnswerQueue> {
 public:
  AnswerQueue(std::weak_ptr<HostQueryRouter> router, std::shared_ptr<TaskRunner> ui)
      : router_(std::move(router)), ui_(std::move(ui)) {}

  const std::shared_ptr<TaskRunner>& Ui() const { return ui_; }

  // Any thread.
  void Push(PendingAnswer answer) {
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(std::move(answer));
      if (scheduled_) return;
      scheduled_ = true;
    }
    // A refused task means the UI thread is going away: the answers stay undelivered.
    ui_->PostTask([self = shared_from_this()] { self->Deliver(); });
  }

 private:
  void Deliver() {
    std::vector<PendingAnswer> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(pending_);
      scheduled_ = false;
    }
    if (auto router = router_.lock()) router->DeliverAnswers(std::move(batch));
  }

  const std::weak_ptr<HostQueryRouter> router_;
  const std::shared_ptr<TaskRunner> ui_;
  std::mutex mutex_;
  std::vector<PendingAnswer> pending_;
  bool scheduled_ = false;
};

// The callback given to the accepting handler. Its attached state is touched only on
// the UI thread. Every answer goes through the router's answer queue: from another
// thread as it is, to be checked on the UI thread; on the UI thread checked at once and
// still queued, since the handler may be inside OnQuery (the query is stored only after
// it returns). A large answer is moved, never copied.
class HostQueryRouter::RouterCallback final : public QueryCallback,
                                              public std::enable_shared_from_this<RouterCallback> {
 public:
  RouterCallback(std::shared_ptr<AnswerQueue> answers, int browser_id, int32_t context_id, int64_t query_id,
                 bool persistent)
      : answers_(std::move(answers)),
        browser_id_(browser_id),
        context_id_(context_id),
        query_id_(query_id),
        persistent_(persistent) {}

  int32_t ContextId() const override { return context_id_; }

  void Success(std::string response) override { Answer(true, std::move(response), 0); }

  void Failure(int error_code, const std::string& error_message) override {
    Answer(false, error_message, error_code);
  }

  // On the UI thread, for an answer given on another thread: false when the query was
  // already ended through this callback.
  bool TakeAnswer(bool success) {
    if (!attached_) return false;
    if (!success || !persistent_) Detach();
    return true;
  }

  void Detach() { attached_ = false; }

 private:
  void Answer(bool success, std::string text, int error_code) {
    PendingAnswer answer{nullptr, browser_id_, query_id_, success, std::move(text), error_code};
    if (!answers_->Ui()->BelongsToCurrentThread()) {
      answer.callback = shared_from_this();
      answers_->Push(std::move(answer));
      return;
    }
    if (!TakeAnswer(success)) return;
    answers_->Push(std::move(answer));
  }

  const std::shared_ptr<AnswerQueue> answers_;
  const int browser_id_;
  const int32_t context_id_;
  const int64_t query_id_;
  const bool persistent_;
  bool attached_ = true;
};

namespace {

// Cap on the text of one message of answers: a batch is split rather than grow one
// message without bound; an answer larger than this goes in a message of its own.
constexpr size_t kAnswerMessageUnits = 256 * 1024;

// The answers of one delivery, one message per browser (more when over the cap), each
// in the order its answers were added.
class AnswerMessages {
 public:
  explicit AnswerMessages(const std::string& name) : name_(name) {}
  AnswerMessages(const AnswerMessages&) = delete;
  AnswerMessages& operator=(const AnswerMessages&) = delete;
  ~AnswerMessages() { SendAll(); }

  void AddSuccess(const BrowserPtr& browser, int32_t context_id, int32_t request_id,
                  const std::string& text) {
    std::u16string units = Utf8ToUtf16(text);
    ProcessMessage& message = Room(browser, units.size());
    AddSuccessAnswer(message, context_id, request_id, std::move(units));
  }
  void AddFailure(const BrowserPtr& browser, int32_t context_id, int32_t request_id, int error_code,
                  const std::string& text) {
    std::u16string units = Utf8ToUtf16(text);
    ProcessMessage& message = Room(browser, units.size());
    AddFailureAnswer(message, context_id, request_id, error_code, std::move(units));
  }

 private:
  struct Outgoing {
    BrowserPtr browser;
    ProcessMessage message;
    size_t units = 0;
  };

  // The message of browser with room for units more (a full one is sent first).
  ProcessMessage& Room(const BrowserPtr& browser, size_t units) {
    auto it = std::find_if(out_.begin(), out_.end(), [&](const Outgoing& o) { return o.browser == browser; });
    if (it == out_.end()) {
      out_.push_back(Outgoing{browser, ProcessMessage(name_), 0});
      it = std::prev(out_.end());
    } else if (it->units + units > kAnswerMessageUnits && it->message.GetSize() > 0) {
      it->browser->SendProcessMessage(ProcessId::kRenderer, it->message);
      it->message = ProcessMessage(name_);
      it->units = 0;
    }
    it->units += units;
    return it->message;
  }

  void SendAll() {
    for (const Outgoing& o : out_) o.browser->SendProcessMessage(ProcessId::kRenderer, o.message);
    out_.clear();
  }

  const std::string& name_;
  std::vector<Outgoing> out_;  // usually one browser
};

// The page's cefQuery refuses such a request: only a web process gone wrong sends one, and
// nothing is answered to it.
void LogDroppedRequest(const RouterQueryMessage& query, const std::string& why) {
  std::fprintf(stderr, "HostQueryRouter: request %d of context %d dropped: %s (64 MiB at most)\n",
               query.request_id, query.context_id, why.c_str());
}

}  // namespace

std::shared_ptr<HostQueryRouter> HostQueryRouter::New(std::shared_ptr<TaskRunner> ui_runner,
                                                      const QueryRouterConfig& config) {
  if (!IsValidConfig(config)) return nullptr;
  return Create(config, std::move(ui_runner));
}

std::shared_ptr<HostQueryRouter> HostQueryRouter::Create(const QueryRouterConfig& config,
                                                         std::shared_ptr<TaskRunner> ui_runner) {
  if (!ui_runner) {
    std::fprintf(stderr, "HostQueryRouter: no UI task runner given\n");
    std::abort();
  }
  auto router = std::make_shared<HostQueryRouter>(Token{}, config, ui_runner);
  router->answers_ = std::make_shared<AnswerQueue>(router, std::move(ui_runner));
  return router;
}

HostQueryRouter::HostQueryRouter(Token, const QueryRouterConfig& config,
                                 std::shared_ptr<TaskRunner> ui_runner)
    : config_(config),
      query_message_name_(velmora::QueryMessageName(config)),
      cancel_message_name_(velmora::CancelMessageName(config)),
      query_file_message_name_(velmora::QueryFileMessageName(config)),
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
    std::fprintf(stderr, "HostQueryRouter::%s called off the UI thread\n", where);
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

bool HostQueryRouter::OnProcessMessageReceived(const BrowserPtr& browser, ProcessId source,
                                               const ProcessMessage& message) {
  ProcessMessage copy(message);
  return OnProcessMessageReceived(browser, source, std::move(copy));
}

bool HostQueryRouter::OnProcessMessageReceived(const BrowserPtr& browser, ProcessId,
                                               ProcessMessage&& message) {
  CheckUiThread("OnProcessMessageReceived");
  if (!browser) return false;
  const std::string name = message.Name();
  if (name == query_message_name_) {
    auto queries = ParseQueryMessages(std::move(message));
    if (!queries) {
      // The web process sent something this router never builds; drop it.
      std::fprintf(stderr, "HostQueryRouter: malformed %s dropped\n", name.c_str());
      return true;
    }
    for (RouterQueryMessage& query : *queries) {
      if (std::optional<std::string> request = TakeRequest(query)) HandleQuery(browser, query, *request);
    }
    return true;
  }
  if (name == query_file_message_name_) {
    auto query = ParseQueryFileMessage(message);
    if (!query) {
      std::fprintf(stderr, "HostQueryRouter: malformed %s dropped\n", name.c_str());
      return true;
    }
    std::string error;
    if (std::optional<std::string> request = ReadRequestFile(message.File(), kMaxRequestBytes, error)) {
      HandleQuery(browser, *query, *request);
    } else {
      LogDroppedRequest(*query, error);
    }
    return true;
  }
  if (name == cancel_message_name_) {
    auto cancel = ParseCancelMessage(message);
    if (!cancel) {
      std::fprintf(stderr, "HostQueryRouter: malformed %s dropped\n", name.c_str());
      return false;
    }
    CancelPendingRequest(browser->GetIdentifier(), cancel->context_id, cancel->request_id);
    // Request id 0 is how the web process reports that a context went away.
    if (cancel->request_id == 0) NotifyContextReleased(browser->GetIdentifier(), cancel->context_id);
    return false;
  }
  return false;
}

std::optional<std::string> HostQueryRouter::TakeRequest(RouterQueryMessage& query) {
  const std::u16string text = std::exchange(query.request, std::u16string());
  const size_t bytes = Utf8Length(text);
  if (bytes > kMaxRequestBytes) {
    LogDroppedRequest(query, std::to_string(bytes) + " bytes as UTF-8, over the limit of " +
                                 std::to_string(kMaxRequestBytes));
    return std::nullopt;
  }
  return Utf16ToUtf8(text);
}

void HostQueryRouter::HandleQuery(const BrowserPtr& browser, const RouterQueryMessage& query,
                                  const std::string& request) {
  if (handler_set_.empty() || (query_filter_ && !query_filter_(*browser))) {
    SendQueryFailure(*browser, query.context_id, query.request_id, kCanceledErrorCode, kCanceledErrorMessage);
    return;
  }
  FramePtr frame = ResolveFrame(*browser, query.frame_id, query.is_main_frame);
  if (!frame) {
    // The browser keeps no record for this frame (too many frames): not served.
    SendQueryFailure(*browser, query.context_id, query.request_id, kCanceledErrorCode, kCanceledErrorMessage);
    return;
  }
  const int browser_id = browser->GetIdentifier();
  const int64_t query_id = query_id_generator_.GetNextId();
  auto callback =
      std::make_shared<RouterCallback>(answers_, browser_id, query.context_id, query_id, query.persistent);
  // Handlers added or removed while the query is offered do not change this offer.
  const std::vector<HandlerPtr> handlers = handler_set_;
  HandlerPtr accepted;
  for (const auto& handler : handlers) {
    if (handler->OnQuery(browser, frame, query_id, request, query.persistent, callback)) {
      accepted = handler;
      break;
    }
  }
  if (accepted) {
    auto info = std::make_shared<QueryInfo>();
    info->browser = browser;
    info->frame_id = query.frame_id;
    info->is_main_frame = query.is_main_frame;
    info->context_id = query.context_id;
    info->request_id = query.request_id;
    info->persistent = query.persistent;
    info->callback = callback;
    info->handler = accepted;
    browser_query_info_map_.Add(browser_id, query_id, std::move(info));
  } else {
    callback.reset();
    SendQueryFailure(*browser, query.context_id, query.request_id, kCanceledErrorCode, kCanceledErrorMessage);
  }
}

FramePtr HostQueryRouter::ResolveFrame(Browser& browser, int64_t frame_id, bool is_main_frame) {
  return is_main_frame ? browser.GetMainFrame() : browser.GetFrame(frame_id);
}

void HostQueryRouter::CancelPendingRequest(int browser_id, int32_t context_id, int32_t request_id) {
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

void HostQueryRouter::CancelPendingFor(const BrowserPtr& browser, const HandlerPtr& handler, bool notify) {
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

std::shared_ptr<HostQueryRouter::QueryInfo> HostQueryRouter::GetQueryInfo(int browser_id, int64_t query_id,
                                                                          bool always_remove, bool& removed) {
  removed = false;
  auto visitor = [&](int, int64_t, const std::shared_ptr<QueryInfo>& info, bool& remove) {
    remove = always_remove || !info->persistent;
    removed = remove;
    return true;
  };
  QueryMap::FunctionVisitor<decltype(visitor)> v(visitor);
  return browser_query_info_map_.Find(browser_id, query_id, &v);
}

void HostQueryRouter::DeliverAnswers(std::vector<PendingAnswer> batch) {
  AnswerMessages out(query_message_name_);
  for (PendingAnswer& a : batch) {
    if (a.callback && !a.callback->TakeAnswer(a.success)) continue;
    bool removed = false;
    auto info = GetQueryInfo(a.browser_id, a.query_id, !a.success, removed);
    if (!info) continue;
    if (a.success) {
      out.AddSuccess(info->browser, info->context_id, info->request_id, a.text);
    } else {
      out.AddFailure(info->browser, info->context_id, info->request_id, a.error_code, a.text);
    }
  }
}

void HostQueryRouter::SendQueryFailure(Browser& browser, int32_t context_id, int32_t request_id,
                                       int error_code, const std::string& error_message) {
  browser.SendProcessMessage(ProcessId::kRenderer,
                             BuildFailureAnswer(query_message_name_, context_id, request_id, error_code,
                                                Utf8ToUtf16(error_message)));
}

}  // namespace velmora
