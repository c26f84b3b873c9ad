// CrashRecovery: brings a window's page back when its web process dies (a crash, an
// out-of-memory kill). The first death reloads the page's URL; a second one within 60 s
// shows a page of the window's own ("页面已停止运行", the reason and a "重新加载" button)
// instead of a blank window, and the button loads the URL again. The pending queries of
// the dead page are cancelled by the view (BrowserView), not here.
// Owned by the window; holds a reference to the view.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <optional>
#include <string>

#include "framework/gobject_ptr.h"

namespace velmora {

class CrashRecovery {
 public:
  explicit CrashRecovery(WebKitWebView* view);
  ~CrashRecovery();
  CrashRecovery(const CrashRecovery&) = delete;
  CrashRecovery& operator=(const CrashRecovery&) = delete;

  // The page shown after the second death: HTML text with the reason in it.
  static std::string StoppedPage(WebKitWebProcessTerminationReason reason);
  // The address the page's button navigates to; the host loads the URL instead.
  static constexpr const char* kReloadUri = "velmora-reload:page";

 private:
  static void OnTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);

  GObjectPtr<WebKitWebView> view_;
  std::string url_;                                                // what the dead page showed
  std::optional<std::chrono::steady_clock::time_point> reloaded_;  // the last automatic reload
};

}  // namespace velmora
