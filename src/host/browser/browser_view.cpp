#include "host/browser/browser_view.h"

#include <cstdio>
#include <utility>

#include "common/utf8.h"
#include "framework/gvariant_message.h"
#include "host/browser/browser_bootstrap.h"
#include "host/browser/user_message_codec.h"

namespace velmora {

BrowserView::BrowserView(std::shared_ptr<HostQueryRouter> router,
                         std::shared_ptr<const TrustedOrigins> trusted)
    : router_(std::move(router)), trusted_(std::move(trusted)) {
  GObjectPtr<WebKitSettings> settings = BrowserBootstrap::AppPageSettings();
  view_.reset(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", BrowserBootstrap::Context(),
                                           "settings", settings.get(), nullptr)));
  g_object_ref_sink(view_.get());
  BrowserBootstrap::ApplyViewPolicy(view_.get());
  browser_ = std::make_shared<WebKitBrowser>(view_.get());
  g_signal_connect(view_.get(), "user-message-received", G_CALLBACK(OnUserMessage), this);
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_.get(), "notify::uri", G_CALLBACK(OnUriChanged), this);
  g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(OnTerminated), this);
  g_signal_connect(view_.get(), "destroy", G_CALLBACK(OnDestroy), this);
}

BrowserView::~BrowserView() {
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  Closed();
}

void BrowserView::Load(const std::string& url) {
  if (!url.empty()) webkit_web_view_load_uri(view_.get(), url.c_str());
}

bool BrowserView::MainFrameTrusted() const {
  return trusted_ && trusted_->IsTrusted(browser_->GetMainFrame()->GetUrl());
}

void BrowserView::Closed() {
  if (closed_) return;
  closed_ = true;
  if (router_) router_->OnBeforeClose(browser_);
}

gboolean BrowserView::OnUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  auto* v = static_cast<BrowserView*>(self);
  if (v->router_) {
    // The page sends a longer request in a file: a query message carrying more text is
    // dropped before it is copied out of the wire's form.
    const char* name = webkit_user_message_get_name(message);
    if (name == v->router_->QueryMessageName() || name == v->router_->QueryFileMessageName()) {
      if (const size_t units = UserMessageStringUnits(message); units > kMaxMessageRequestUnits) {
        std::fprintf(stderr, "BrowserView: %s of %zu UTF-16 units dropped (more than %zu in one message)\n",
                     name, units, kMaxMessageRequestUnits);
        return TRUE;
      }
    }
  }
  auto pm = FromUserMessage(message);
  if (!pm) return FALSE;
  if (pm->Name() == kFrameLoadedMessageName) {
    if (auto report = ParseFrameLoadedMessage(*pm)) {
      const std::string url = Utf16ToUtf8(report->url);
      v->browser_->RecordFrame(report->frame_id, report->is_main, url);
      if (v->frame_loaded_) v->frame_loaded_(report->frame_id, report->is_main, url);
    }
    return TRUE;
  }
  if (!v->router_ || v->closed_) return FALSE;
  return v->router_->OnProcessMessageReceived(v->browser_, ProcessId::kRenderer, std::move(*pm)) ? TRUE
                                                                                                 : FALSE;
}

void BrowserView::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* v = static_cast<BrowserView*>(self);
  // The view's load events are the main frame's: a new document is on its way.
  if (event == WEBKIT_LOAD_STARTED && v->router_)
    v->router_->OnBeforeBrowse(v->browser_, v->browser_->GetMainFrame());
  if (event == WEBKIT_LOAD_COMMITTED) {
    const gchar* uri = webkit_web_view_get_uri(view);
    v->browser_->SetMainFrameUrl(uri ? uri : "");
    v->browser_->ForgetSubFrames();
  }
}

void BrowserView::OnUriChanged(WebKitWebView* view, GParamSpec*, gpointer self) {
  // Same-document navigations (history API, fragments) change the URI without a load;
  // during a load the new URI is provisional and must not count yet.
  if (webkit_web_view_is_loading(view)) return;
  const gchar* uri = webkit_web_view_get_uri(view);
  static_cast<BrowserView*>(self)->browser_->SetMainFrameUrl(uri ? uri : "");
}

void BrowserView::OnTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  auto* v = static_cast<BrowserView*>(self);
  if (v->router_) v->router_->OnRenderProcessTerminated(v->browser_);
}

void BrowserView::OnDestroy(GtkWidget*, gpointer self) { static_cast<BrowserView*>(self)->Closed(); }

}  // namespace velmora
