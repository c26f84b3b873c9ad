#include "render/page_query_router.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "common/utf8.h"
#include "render/jsc/js_native.h"
#include "render/render_thread.h"
#include "router/request_file.h"
#include "router/router_messages.h"

namespace velmora::render {

namespace {

// Held queries leave in messages of at most this many: the host starts on the first
// ones while the page still runs the callbacks that send the rest. One message for all
// the queries of a delivery makes the two processes take turns instead (measured with
// 1,000 in flight: less than half the throughput of one message per query).
constexpr size_t kMaxHeldQueries = 32;
// ... and of at most this many UTF-16 units of request text (the host splits its
// answer messages at the same size).
constexpr size_t kMaxHeldUnits = 256 * 1024;

// Answer text (UTF-16 units) given to pages between two hints to the garbage collector.
constexpr size_t kAnswerUnitsPerCollectionHint = size_t{8} << 20;

// An answer as an engine string. One of ASCII only (as every JSON answer the host writes
// is) becomes an 8-bit string: half the memory, and JSON.parse of it is faster. A NUL
// among the units keeps the 16-bit form (the 8-bit one is made from a C string).
JSValueRef AnswerString(JSContextRef ctx, const std::u16string& units) {
  std::string ascii(units.size(), '\0');
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u == 0 || u >= 0x80) return jsc::MakeString(ctx, units);
    ascii[i] = static_cast<char>(u);
  }
  JSStringRef s = JSStringCreateWithUTF8CString(ascii.c_str());
  JSValueRef v = JSValueMakeString(ctx, s);
  JSStringRelease(s);
  return v;
}

// A member of a query's options: its name as text (for the messages) and as an engine
// string, made once (strings are immutable and may be shared by every context).
struct MemberName {
  explicit MemberName(std::string_view name) : text(name), js(jsc::JsString::FromUtf8(name)) {}
  std::string_view text;
  jsc::JsString js;
};

struct MemberNames {
  MemberName request{"request"};
  MemberName on_success{"onSuccess"};
  MemberName on_failure{"onFailure"};
  MemberName persistent{"persistent"};
};

const MemberNames& Names() {
  static const MemberNames kNames;
  return kNames;
}

// Thrown for a request over kMaxRequestBytes, after the argument checks.
constexpr const char* kRequestTooLongMessage =
    "Invalid arguments; 'request' is longer than 64 MiB (67108864 bytes as UTF-8)";
static_assert(kMaxRequestBytes == 67108864);

std::string MemberMessage(const MemberName& member, std::string_view ending) {
  std::string text = "Invalid arguments; object member '";
  text += member.text;
  text += ending;
  return text;
}

}  // namespace

// The state behind the two functions of one context.
struct PageQueryRouter::PageFunctions {
  std::weak_ptr<PageQueryRouter> router;
  QueryRouterConfig config;
  RenderBrowserPtr browser;
  RenderFrameInfo frame;
  int32_t context_id = 0;  // given on the context's first call
};

std::shared_ptr<PageQueryRouter> PageQueryRouter::New(const QueryRouterConfig& config,
                                                      PageTaskPoster& tasks) {
  if (!IsValidConfig(config)) return nullptr;
  return std::make_shared<PageQueryRouter>(config, tasks);
}

PageQueryRouter::PageQueryRouter(const QueryRouterConfig& config, PageTaskPoster& tasks)
    : config_(config),
      tasks_(tasks),
      query_message_name_(QueryMessageName(config)),
      cancel_message_name_(CancelMessageName(config)),
      query_file_message_name_(QueryFileMessageName(config)) {}

PageQueryRouter::~PageQueryRouter() {
  int cancel_count = 0;
  browser_request_info_map_.ForEach([&](int, RequestId, const auto&, bool& remove) {
    remove = true;
    ++cancel_count;
    return true;
  });
  if (cancel_count > 0) std::fprintf(stderr, "有%d条消息未注销\n", cancel_count);
}

void PageQueryRouter::OnContextCreated(const RenderBrowserPtr& browser, const RenderFrameInfo& frame,
                                       JSContextRef ctx) {
  AssertRenderThread();
  auto handler = std::make_shared<PageFunctions>();
  handler->router = weak_from_this();
  handler->config = config_;
  handler->browser = browser;
  handler->frame = frame;

  JSObjectRef global = JSContextGetGlobalObject(ctx);
  JSObjectRef query = jsc::MakeFunction(ctx, config_.js_query_function, [handler](const jsc::JsCall& c) {
    auto router = handler->router.lock();
    if (!router) return JSValueMakeUndefined(c.ctx);
    return router->OnQueryCall(*handler, c.ctx, c.Count(), c.args.data(), c.exception);
  });
  jsc::SetProperty(ctx, global, config_.js_query_function, query, jsc::kReadOnlyHidden);
  JSObjectRef cancel = jsc::MakeFunction(ctx, config_.js_cancel_function, [handler](const jsc::JsCall& c) {
    auto router = handler->router.lock();
    if (!router) return JSValueMakeUndefined(c.ctx);
    return router->OnCancelCall(*handler, c.ctx, c.Count(), c.args.data(), c.exception);
  });
  jsc::SetProperty(ctx, global, config_.js_cancel_function, cancel, jsc::kReadOnlyHidden);
}

int32_t PageQueryRouter::ContextIdOf(PageFunctions& handler, JSContextRef ctx) {
  if (handler.context_id == 0) handler.context_id = contexts_.Add(ctx);
  return handler.context_id;
}

JSValueRef PageQueryRouter::OnQueryCall(PageFunctions& handler, JSContextRef ctx, size_t argc,
                                        const JSValueRef* argv, JSValueRef* exception) {
  AssertRenderThread();
  if (argc != 1 || !JSValueIsObject(ctx, argv[0]))
    return jsc::ThrowError(ctx, exception, "Invalid arguments; expecting a single object");
  JSObjectRef options = JSValueToObject(ctx, argv[0], nullptr);
  const MemberNames& names = Names();

  // One lookup per member: a member that reads as undefined is asked about once more,
  // since a present member must have its type even when it holds undefined.
  auto member = [&](const jsc::JsString& name) -> JSValueRef {
    JSValueRef v = jsc::GetMember(ctx, options, name);
    if (!JSValueIsUndefined(ctx, v) || jsc::HasProperty(ctx, options, name)) return v;
    return nullptr;
  };

  JSValueRef request_value = jsc::GetMember(ctx, options, names.request.js);
  if (!JSValueIsString(ctx, request_value))
    return jsc::ThrowError(ctx, exception,
                           MemberMessage(names.request, "' is required and must have type string"));

  JSValueRef success = member(names.on_success.js);
  if (success && !jsc::IsFunction(ctx, success))
    return jsc::ThrowError(ctx, exception, MemberMessage(names.on_success, "' must have type function"));
  JSValueRef failure = member(names.on_failure.js);
  if (failure && !jsc::IsFunction(ctx, failure))
    return jsc::ThrowError(ctx, exception, MemberMessage(names.on_failure, "' must have type function"));
  bool persistent = false;
  if (JSValueRef value = member(names.persistent.js)) {
    if (!JSValueIsBoolean(ctx, value))
      return jsc::ThrowError(ctx, exception, MemberMessage(names.persistent, "' must have type boolean"));
    persistent = JSValueToBoolean(ctx, value);
  }

  // Every code unit is at least one byte of UTF-8: a text with more units than the limit
  // has bytes is refused before it is copied out of the engine.
  const jsc::JsString text = jsc::JsString::Adopt(JSValueToStringCopy(ctx, request_value, nullptr));
  if (JSStringGetLength(text.get()) > kMaxRequestBytes)
    return jsc::ThrowError(ctx, exception, kRequestTooLongMessage);
  std::u16string request = text.ToUtf16();
  if (Utf8Length(request) > kMaxRequestBytes) return jsc::ThrowError(ctx, exception, kRequestTooLongMessage);
  std::optional<UniqueFd> file;
  if (request.size() > kMaxMessageRequestUnits) {
    std::string error;
    file = WriteRequestFile(request, error);
    if (!file)
      return jsc::ThrowError(ctx, exception, "cefQuery: the request could not be handed over: " + error);
    std::u16string().swap(request);
  }

  const int32_t context_id = ContextIdOf(handler, ctx);
  const int32_t request_id =
      SendQuery(handler.browser, handler.frame.id, handler.frame.is_main, context_id, std::move(request),
                std::move(file), persistent, jsc::JsProtected(ctx, success), jsc::JsProtected(ctx, failure));
  return JSValueMakeNumber(ctx, request_id);
}

JSValueRef PageQueryRouter::OnCancelCall(PageFunctions& handler, JSContextRef ctx, size_t argc,
                                         const JSValueRef* argv, JSValueRef* exception) {
  AssertRenderThread();
  if (argc != 1 || !jsc::IsInt32(ctx, argv[0]))
    return jsc::ThrowError(ctx, exception, "Invalid arguments; expecting a single integer");
  const auto request_id = static_cast<int32_t>(JSValueToNumber(ctx, argv[0], nullptr));
  if (request_id == 0) return JSValueMakeBoolean(ctx, false);
  const int32_t context_id = ContextIdOf(handler, ctx);
  return JSValueMakeBoolean(ctx, SendCancel(*handler.browser, context_id, request_id));
}

int32_t PageQueryRouter::SendQuery(const RenderBrowserPtr& browser, int64_t frame_id, bool is_main_frame,
                                   int32_t context_id, std::u16string request, std::optional<UniqueFd> file,
                                   bool persistent, jsc::JsProtected success, jsc::JsProtected failure) {
  const int32_t request_id = request_id_generator_.GetNextId();
  auto info = std::make_shared<RequestInfo>();
  info->persistent = persistent;
  info->success_callback = std::move(success);
  info->failure_callback = std::move(failure);
  browser_request_info_map_.Add(browser->GetIdentifier(), {context_id, request_id}, std::move(info));

  RouterQueryMessage query;
  query.frame_id = frame_id;
  query.is_main_frame = is_main_frame;
  query.context_id = context_id;
  query.request_id = request_id;
  query.request = std::move(request);
  query.persistent = persistent;
  if (file) {
    // Not held: its message carries no text to batch. It leaves behind what is held.
    SendHeldQueries();
    browser->SendProcessMessage(BuildQueryFileMessage(query_file_message_name_, query, std::move(*file)));
    return request_id;
  }
  if (answer_tasks_ == 0) {
    browser->SendProcessMessage(BuildQueryMessage(query_message_name_, query));
    return request_id;
  }
  auto held =
      std::find_if(held_.begin(), held_.end(), [&](const HeldQueries& h) { return h.browser == browser; });
  if (held != held_.end() && (held->message.GetSize() == kMaxHeldQueries * kQueryMessageArguments ||
                              held->units + query.request.size() > kMaxHeldUnits)) {
    held->browser->SendProcessMessage(held->message);
    held_.erase(held);
    held = held_.end();
  }
  if (held == held_.end()) {
    held_.push_back({browser, ProcessMessage(query_message_name_)});
    held = std::prev(held_.end());
  }
  held->units += query.request.size();
  AddQuery(held->message, query);
  return request_id;
}

void PageQueryRouter::AnswerTaskEnded() {
  if (answer_tasks_ > 0 && --answer_tasks_ == 0) SendHeldQueries();
}

void PageQueryRouter::SendHeldQueries() {
  std::vector<HeldQueries> held;
  held.swap(held_);
  for (HeldQueries& h : held) h.browser->SendProcessMessage(h.message);
}

bool PageQueryRouter::SendCancel(RenderBrowser& browser, int32_t context_id, int32_t request_id) {
  const int browser_id = browser.GetIdentifier();
  int cancel_count = 0;
  if (request_id == 0) {
    browser_request_info_map_.ForEach(browser_id, [&](int, RequestId id, const auto&, bool& remove) {
      if (id.first == context_id) {
        remove = true;
        ++cancel_count;
      }
      return true;
    });
  } else {
    bool removed = false;
    if (GetRequestInfo(browser_id, context_id, request_id, true, removed)) {
      assert(removed);
      cancel_count = 1;
    }
  }
  if (cancel_count == 0) return false;
  SendHeldQueries();  // a cancel never overtakes its query
  browser.SendProcessMessage(BuildCancelMessage(cancel_message_name_, {context_id, request_id}));
  return true;
}

std::shared_ptr<PageQueryRouter::RequestInfo> PageQueryRouter::GetRequestInfo(
    int browser_id, int32_t context_id, int32_t request_id, bool always_remove, bool& removed) {
  removed = false;
  auto mark = [&](int, RequestId, const std::shared_ptr<RequestInfo>& info, bool& remove) {
    remove = always_remove || !info->persistent;
    removed = remove;
    return true;
  };
  RequestMap::FunctionVisitor<decltype(mark)> visitor(mark);
  return browser_request_info_map_.Find(browser_id, {context_id, request_id}, &visitor);
}

bool PageQueryRouter::OnProcessMessageReceived(const RenderBrowserPtr& browser, ProcessId,
                                               const ProcessMessage& message) {
  AssertRenderThread();
  if (message.Name() != query_message_name_) return false;
  std::optional<std::vector<RouterAnswerMessage>> answers = ParseAnswerMessages(message);
  assert(answers && "malformed answer message");
  if (!answers) return true;
  // A message may carry several answers: each is a task of its own, in the order given.
  for (RouterAnswerMessage& answer : *answers) Dispatch(browser->GetIdentifier(), std::move(answer));
  return true;
}

void PageQueryRouter::Dispatch(int browser_id, RouterAnswerMessage answer) {
  const int32_t context_id = answer.context_id;
  std::weak_ptr<PageQueryRouter> weak = weak_from_this();
  PageTask task;
  if (answer.success) {
    task = [weak, browser_id, a = std::move(answer)] {
      if (auto router = weak.lock())
        router->ExecuteSuccessCallback(browser_id, a.context_id, a.request_id, a.response);
    };
  } else {
    task = [weak, browser_id, a = std::move(answer)] {
      if (auto router = weak.lock())
        router->ExecuteFailureCallback(browser_id, a.context_id, a.request_id, a.error_code, a.error_message);
    };
  }
  // The callback runs as a task of its page. Without a live context no page function can
  // run; the request is settled at once.
  JSGlobalContextRef ctx = contexts_.Find(context_id);
  if (!ctx) {
    task();
    return;
  }
  // Counted until the task ends: run, or dropped with its context.
  struct Ending {
    std::weak_ptr<PageQueryRouter> router;
    ~Ending() {
      if (auto r = router.lock()) r->AnswerTaskEnded();
    }
  };
  auto ending = std::make_shared<Ending>();
  ending->router = weak;
  ++answer_tasks_;
  tasks_.Post(ctx, [ending = std::move(ending), task = std::move(task)] { task(); });
}

void PageQueryRouter::ExecuteSuccessCallback(int browser_id, int32_t context_id, int32_t request_id,
                                             const std::u16string& response) {
  AssertRenderThread();
  bool removed = false;
  std::shared_ptr<RequestInfo> info = GetRequestInfo(browser_id, context_id, request_id, false, removed);
  if (!info) return;
  JSGlobalContextRef ctx = contexts_.Find(context_id);
  if (ctx && info->success_callback) {
    JSValueRef arg = AnswerString(ctx, response);
    jsc::CallFunction(ctx, info->success_callback.Object(), nullptr, {&arg, 1});
    // A page that reads batch after batch (a cursor) keeps its main thread busy, so the
    // engine's idle-time full collections never come, while each batch it held across a
    // young-generation collection stays behind in the old one: the web process grows by
    // hundreds of megabytes. After every so much answer text the engine is told that
    // much was let go, which brings its next full collection forward.
    answer_units_since_hint_ += response.size();
    if (answer_units_since_hint_ >= kAnswerUnitsPerCollectionHint) {
      answer_units_since_hint_ = 0;
      JSGarbageCollect(ctx);
    }
  }
}

void PageQueryRouter::ExecuteFailureCallback(int browser_id, int32_t context_id, int32_t request_id,
                                             int32_t error_code, const std::u16string& error_message) {
  AssertRenderThread();
  bool removed = false;
  std::shared_ptr<RequestInfo> info = GetRequestInfo(browser_id, context_id, request_id, true, removed);
  if (!info) return;
  JSGlobalContextRef ctx = contexts_.Find(context_id);
  if (ctx && info->failure_callback) {
    JSValueRef args[] = {JSValueMakeNumber(ctx, error_code), jsc::MakeString(ctx, error_message)};
    jsc::CallFunction(ctx, info->failure_callback.Object(), nullptr, args);
  }
}

void PageQueryRouter::OnContextReleased(const RenderBrowserPtr& browser, const RenderFrameInfo&,
                                        JSContextRef ctx) {
  AssertRenderThread();
  const int32_t context_id = contexts_.Remove(ctx);
  if (context_id == 0) return;  // it never used the router: the host knows nothing of it
  // Sent with nothing pending too: the host may keep things for the context beyond single
  // queries (database cursors) and learns of its end only from this message.
  if (!SendCancel(*browser, context_id, 0)) {
    SendHeldQueries();
    browser->SendProcessMessage(BuildCancelMessage(cancel_message_name_, {context_id, 0}));
  }
}

int PageQueryRouter::GetPendingCount(const RenderBrowser* browser, JSContextRef ctx) {
  AssertRenderThread();
  if (browser_request_info_map_.Empty()) return 0;
  if (ctx) {
    const int32_t context_id = contexts_.IdOf(ctx);
    if (context_id == 0) return 0;
    int count = 0;
    auto counter = [&](int, RequestId id, const auto&, bool&) {
      if (id.first == context_id) ++count;
      return true;
    };
    if (browser)
      browser_request_info_map_.ForEach(browser->GetIdentifier(), counter);
    else
      browser_request_info_map_.ForEach(counter);
    return count;
  }
  if (browser) return static_cast<int>(browser_request_info_map_.Size(browser->GetIdentifier()));
  return static_cast<int>(browser_request_info_map_.Size());
}

}  // namespace velmora::render
