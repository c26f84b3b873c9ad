// One WebKitWebView of a host window, wired to the query router: user messages in,
// main-frame navigation, close and web-process death out, and the trusted-origin check
// on the main frame before any query is served. Owned by its window; the view widget
// itself belongs to the window's container.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "common/origin.h"
#include "framework/gobject_ptr.h"
#include "host/browser/webkit_browser.h"
#include "router/query_router.h"

namespace velmora {

class BrowserView {
 public:
  // A view with the settings of the application's own pages, in the shared context.
  BrowserView(std::shared_ptr<HostQueryRouter> router, std::shared_ptr<const TrustedOrigins> trusted);
  ~BrowserView();
  BrowserView(const BrowserView&) = delete;
  BrowserView& operator=(const BrowserView&) = delete;

  GtkWidget* Widget() const { return GTK_WIDGET(view_.get()); }
  WebKitWebView* View() const { return view_.get(); }
  const std::shared_ptr<WebKitBrowser>& Browser() const { return browser_; }

  // An empty URL loads nothing.
  void Load(const std::string& url);
  // Is the main frame's committed document of a trusted origin?
  bool MainFrameTrusted() const;
  // Called for every frame (main or sub-frame) whose load the web process reported.
  using FrameLoadedHook = std::function<void(int64_t frame_id, bool is_main, const std::string& url)>;
  void SetFrameLoadedHook(FrameLoadedHook hook) { frame_loaded_ = std::move(hook); }

 private:
  static gboolean OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void OnUriChanged(WebKitWebView*, GParamSpec*, gpointer self);
  static void OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void OnDestroy(GtkWidget*, gpointer self);
  void Closed();

  GObjectPtr<WebKitWebView> view_;
  std::shared_ptr<WebKitBrowser> browser_;
  std::shared_ptr<HostQueryRouter> router_;
  std::shared_ptr<const TrustedOrigins> trusted_;
  bool closed_ = false;
  FrameLoadedHook frame_loaded_;
};

}  // namespace velmora
