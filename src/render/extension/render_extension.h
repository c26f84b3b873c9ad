// The web process side of Velmora on WebKit: turns WebKit's signals into the render
// process handler's events. Contexts are those of the default script world of frames
// whose document is trusted (by its URL and by the origin the engine holds for it); a context is released
// exactly once, at the first of: the next window-object-cleared of its frame, the frame's destruction, the
// page's destruction. One per web process (created by the entry point, never destroyed); owns the handler,
// the page-task poster, the browsers of the pages and the records of live contexts.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "framework/gobject_ptr.h"
#include "framework/task_runner.h"
#include "render/extension/event_page_task_poster.h"
#include "render/extension/webkit_render_browser.h"
#include "render/jsc/js_value.h"
#include "render/render_init_data.h"
#include "render/render_process_handler.h"

namespace velmora::render {

class RenderExtension {
 public:
  // render_thread: the runner of the web process main thread, handed to the modules.
  RenderExtension(WebKitWebExtension* extension, RenderInitData init,
                  std::shared_ptr<TaskRunner> render_thread);
  RenderExtension(const RenderExtension&) = delete;
  RenderExtension& operator=(const RenderExtension&) = delete;

 private:
  struct ContextRecord {
    jsc::JsGlobalContext ctx;
    std::shared_ptr<WebKitRenderBrowser> browser;
    RenderFrameInfo frame;
    WebKitFrame* frame_object = nullptr;  // identity only
  };

  static void OnPageCreated(WebKitWebExtension* extension, WebKitWebPage* page, gpointer self);
  static gboolean OnUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer self);
  static void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                                    gpointer self);
  static void OnPageGone(gpointer self, GObject* page);
  static void OnFrameGone(gpointer self, GObject* frame);

  // The page's browser, made (and its signals connected) on first sight.
  const std::shared_ptr<WebKitRenderBrowser>& BrowserFor(WebKitWebPage* page);
  void ContextCreated(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame);
  // Native powers only when the frame and the page's main frame both show trusted
  // documents: trusted URLs whose documents really have those URLs' origins.
  bool FrameTrusted(WebKitWebPage* page, WebKitFrame* frame, const char* uri) const;
  // The origin the engine holds for the frame's document ("null" when it is opaque), read
  // in a script world of our own, where page script cannot change what it gives.
  std::optional<std::string> DocumentOrigin(WebKitFrame* frame) const;
  // Makes document.domain unchangeable in a context that gets native functions; false
  // when that could not be done.
  static bool LockDocumentDomain(JSContextRef ctx);
  void ReleaseFrame(uint64_t frame_id);
  void WatchFrame(WebKitFrame* frame);
  void AddLoadReport(JSContextRef ctx, uint64_t page_id, const RenderFrameInfo& frame, const char* url);
  void AddBenchClock(JSContextRef ctx);

  WebKitWebExtension* extension_;
  RenderInitData init_;
  EventPageTaskPoster tasks_;
  RenderProcessHandler handler_;
  std::unordered_map<uint64_t, std::shared_ptr<WebKitRenderBrowser>> browsers_;  // by page id
  std::unordered_map<uint64_t, ContextRecord> contexts_;                         // by frame id
  std::unordered_set<WebKitFrame*> watched_frames_;
  GObjectPtr<WebKitScriptWorld> origin_world_;
  jsc::JsString origin_script_;
};

}  // namespace velmora::render
