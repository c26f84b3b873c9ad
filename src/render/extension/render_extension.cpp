#include "render/extension/render_extension.h"

#include <time.h>

#include <cstdio>
#include <vector>

#include "common/utf8.h"
#include "framework/gvariant_message.h"
#include "render/jsc/js_native.h"

namespace velmora::render {
namespace {

// The document's origin as the engine holds it, "null" when it is opaque. The engine
// writes the origin of a file document as "null" too, but only an opaque origin is
// refused its cookies.
constexpr std::string_view kDocumentOriginScript = R"js((function () {
  try { void document.cookie; } catch (e) { return 'null'; }
  return location.protocol === 'file:' ? 'file://' : self.origin;
})())js";

}  // namespace

RenderExtension::RenderExtension(WebKitWebExtension* extension, RenderInitData init,
                                 std::shared_ptr<TaskRunner> render_thread)
    : extension_(extension),
      init_(std::move(init)),
      handler_(ModuleEnvironment{tasks_, std::move(render_thread), init_.settings}),
      origin_world_(webkit_script_world_new()),
      origin_script_(jsc::JsString::FromUtf8(kDocumentOriginScript)) {
  g_signal_connect(extension_, "page-created", G_CALLBACK(&RenderExtension::OnPageCreated), this);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(&RenderExtension::OnWindowObjectCleared), this);
}

std::optional<std::string> RenderExtension::DocumentOrigin(WebKitFrame* frame) const {
  // Read in a world of our own: page script cannot replace what "self.origin" gives there.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef ctx = webkit_frame_get_javascript_context_for_script_world(frame, origin_world_.get());
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!ctx) return std::nullopt;
  JSValueRef value = JSEvaluateScript(ctx, origin_script_.get(), nullptr, nullptr, 0, nullptr);
  std::optional<std::u16string> text = value ? jsc::StringValue(ctx, value) : std::nullopt;
  if (!text) return std::nullopt;
  return Utf16ToUtf8(*text);
}

void RenderExtension::OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer self) {
  static_cast<RenderExtension*>(self)->BrowserFor(page);
}

const std::shared_ptr<WebKitRenderBrowser>& RenderExtension::BrowserFor(WebKitWebPage* page) {
  const uint64_t id = webkit_web_page_get_id(page);
  auto it = browsers_.find(id);
  if (it != browsers_.end()) return it->second;
  g_signal_connect(page, "user-message-received", G_CALLBACK(&RenderExtension::OnUserMessage), this);
  g_object_weak_ref(G_OBJECT(page), &RenderExtension::OnPageGone, this);
  return browsers_.emplace(id, std::make_shared<WebKitRenderBrowser>(page)).first->second;
}

gboolean RenderExtension::OnUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer self) {
  auto* ext = static_cast<RenderExtension*>(self);
  auto it = ext->browsers_.find(webkit_web_page_get_id(page));
  if (it == ext->browsers_.end()) return FALSE;
  std::optional<ProcessMessage> m = ProcessMessageFromGVariant(webkit_user_message_get_name(message),
                                                               webkit_user_message_get_parameters(message));
  if (!m) return FALSE;
  return ext->handler_.OnProcessMessageReceived(it->second, ProcessId::kBrowser, *m) ? TRUE : FALSE;
}

void RenderExtension::OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                                            gpointer self) {
  static_cast<RenderExtension*>(self)->ContextCreated(world, page, frame);
}

void RenderExtension::ContextCreated(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) {
  const uint64_t frame_id = webkit_frame_get_id(frame);
  // A new document in this frame: its previous context is gone.
  ReleaseFrame(frame_id);
  WatchFrame(frame);

  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef ctx = webkit_frame_get_javascript_context_for_script_world(frame, world);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!ctx) return;
  const uint64_t page_id = BrowserFor(page)->PageId();
  RenderFrameInfo info{static_cast<int64_t>(frame_id), webkit_frame_is_main_frame(frame) != FALSE};
  const char* uri = webkit_frame_get_uri(frame);
  AddLoadReport(ctx, page_id, info, uri ? uri : "");

  if (!FrameTrusted(page, frame, uri)) return;  // untrusted frames get no native powers
  std::shared_ptr<WebKitRenderBrowser> browser = BrowserFor(page);

  if (!LockDocumentDomain(ctx)) {
    std::fprintf(stderr,
                 "Velmora: document.domain could not be locked; the frame gets no native functions\n");
    return;
  }
  tasks_.Attach(ctx);
  handler_.OnContextCreated(browser, info, ctx);
  if (init_.bench_clock) AddBenchClock(ctx);
  contexts_.insert_or_assign(frame_id,
                             ContextRecord{jsc::JsGlobalContext(ctx), std::move(browser), info, frame});
}

bool RenderExtension::FrameTrusted(WebKitWebPage* page, WebKitFrame* frame, const char* uri) const {
  if (!uri || !init_.trusted.IsTrustedDocument(uri, DocumentOrigin(frame))) return false;
  if (webkit_frame_is_main_frame(frame)) return true;
  // A trusted frame inside a page of another origin would hand its powers to that page
  // (through the frame's own modules, which never ask the host).
  // Deprecated in 2.50 (frames of other processes are coming) but present; without site
  // isolation the main frame lives in this process.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* main = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  const char* main_uri = main ? webkit_frame_get_uri(main) : nullptr;
  return main_uri && init_.trusted.IsTrustedDocument(main_uri, DocumentOrigin(main));
}

bool RenderExtension::LockDocumentDomain(JSContextRef ctx) {
  // Setting document.domain would let a frame of another port of this host, which sets
  // it too, into this page and its native functions. The setter goes before any page
  // script runs, from the prototype the document's own accessor lives on.
  static constexpr std::string_view kScript = R"js((function () {
  var domain = Object.getOwnPropertyDescriptor(Document.prototype, 'domain');
  if (!domain || !domain.get) return false;
  Object.defineProperty(Document.prototype, 'domain', {
    get: domain.get,
    set: function () {
      throw new DOMException('document.domain cannot be changed in this page', 'SecurityError');
    },
    enumerable: domain.enumerable,
    configurable: false
  });
  return true;
})())js";
  const jsc::JsString script = jsc::JsString::FromUtf8(kScript);
  JSValueRef exception = nullptr;
  JSValueRef locked = JSEvaluateScript(ctx, script.get(), nullptr, nullptr, 0, &exception);
  return locked && JSValueToBoolean(ctx, locked);
}

void RenderExtension::ReleaseFrame(uint64_t frame_id) {
  auto it = contexts_.find(frame_id);
  if (it == contexts_.end()) return;
  // Out of the table first: whatever the release triggers, it happens once.
  ContextRecord record = std::move(it->second);
  contexts_.erase(it);
  handler_.OnContextReleased(record.browser, record.frame, record.ctx.get());
}

void RenderExtension::WatchFrame(WebKitFrame* frame) {
  if (!watched_frames_.insert(frame).second) return;
  g_object_weak_ref(G_OBJECT(frame), &RenderExtension::OnFrameGone, this);
}

void RenderExtension::OnFrameGone(gpointer self, GObject* frame) {
  auto* ext = static_cast<RenderExtension*>(self);
  auto* gone = reinterpret_cast<WebKitFrame*>(frame);
  ext->watched_frames_.erase(gone);
  for (const auto& [frame_id, record] : ext->contexts_) {
    if (record.frame_object == gone) {
      ext->ReleaseFrame(frame_id);
      break;
    }
  }
}

void RenderExtension::OnPageGone(gpointer self, GObject* page) {
  auto* ext = static_cast<RenderExtension*>(self);
  // The page is being finalized: its id is only known through the browsers.
  uint64_t page_id = 0;
  bool found = false;
  for (const auto& [id, browser] : ext->browsers_) {
    if (!browser->IsPage(page)) continue;
    page_id = id;
    found = true;
    break;
  }
  if (!found) return;
  std::vector<uint64_t> frames;
  for (const auto& [frame_id, record] : ext->contexts_)
    if (record.browser->PageId() == page_id) frames.push_back(frame_id);
  for (uint64_t frame_id : frames) ext->ReleaseFrame(frame_id);
  ext->browsers_.erase(page_id);
}

void RenderExtension::AddLoadReport(JSContextRef ctx, uint64_t page_id, const RenderFrameInfo& frame,
                                    const char* url) {
  // A listener for the window's load event; page script cannot reach it.
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  JSValueRef add = jsc::GetProperty(ctx, global, "addEventListener");
  if (!jsc::IsFunction(ctx, add)) return;
  FrameLoadedReport report{frame.id, frame.is_main, Utf8ToUtf16(url)};
  JSObjectRef listener = jsc::MakeFunction(ctx, "load", [this, page_id, report](const jsc::JsCall&) {
    auto it = browsers_.find(page_id);
    if (it != browsers_.end()) it->second->SendProcessMessage(BuildFrameLoadedMessage(report));
    return nullptr;
  });
  JSValueRef args[] = {jsc::MakeStringUtf8(ctx, "load"), listener};
  jsc::CallFunction(ctx, JSValueToObject(ctx, add, nullptr), global, args);
}

void RenderExtension::AddBenchClock(JSContextRef ctx) {
  // Microseconds of the monotonic clock: the page's own clock has a 1 ms resolution.
  JSObjectRef fn = jsc::MakeFunction(ctx, "velmoraNowUs", [](const jsc::JsCall& call) {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return JSValueMakeNumber(call.ctx,
                             static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3);
  });
  jsc::SetProperty(ctx, JSContextGetGlobalObject(ctx), "velmoraNowUs", fn, jsc::kReadOnlyHidden);
}

}  // namespace velmora::render
