#include "host/windows/crash_recovery.h"

#include <cstdio>

namespace velmora {
namespace {

// Within this time of the automatic reload a second death shows the stopped page.
constexpr std::chrono::seconds kReloadWindow{60};

const char* ReasonText(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "网页进程崩溃";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "网页进程内存不足";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "网页进程被终止";
  }
  return "网页进程意外结束";
}

}  // namespace

CrashRecovery::CrashRecovery(WebKitWebView* view) : view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {
  g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(OnTerminated), this);
  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(OnDecidePolicy), this);
}

CrashRecovery::~CrashRecovery() { g_signal_handlers_disconnect_by_data(view_.get(), this); }

std::string CrashRecovery::StoppedPage(WebKitWebProcessTerminationReason reason) {
  return std::string(
             "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>页面已停止运行</title>"
             "<style>body{font-family:sans-serif;text-align:center;margin-top:15%;color:#333}"
             "a{display:inline-block;margin-top:24px;padding:8px 28px;border:1px solid "
             "#888;border-radius:4px;"
             "color:#000;text-decoration:none}</style></head><body><h2>页面已停止运行</h2><p>") +
         ReasonText(reason) + "</p><a id=\"reload\" href=\"" + kReloadUri +
         "\" autofocus>重新加载</a><script>document.getElementById('reload').focus();</script></body></html>";
}

void CrashRecovery::OnTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                 gpointer self) {
  auto* r = static_cast<CrashRecovery*>(self);
  const gchar* uri = webkit_web_view_get_uri(view);
  if (uri && *uri) r->url_ = uri;
  const auto now = std::chrono::steady_clock::now();
  std::fprintf(stderr, "Velmora: a web process ended (%s)\n", ReasonText(reason));
  if (r->url_.empty()) return;
  if (!r->reloaded_ || now - *r->reloaded_ > kReloadWindow) {
    r->reloaded_ = now;
    webkit_web_view_load_uri(view, r->url_.c_str());
    return;
  }
  const std::string page = StoppedPage(reason);
  webkit_web_view_load_alternate_html(view, page.c_str(), r->url_.c_str(), nullptr);
}

gboolean CrashRecovery::OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* r = static_cast<CrashRecovery*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri || g_strcmp0(uri, kReloadUri) != 0) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (!r->url_.empty()) webkit_web_view_load_uri(view, r->url_.c_str());
  return TRUE;
}

}  // namespace velmora
