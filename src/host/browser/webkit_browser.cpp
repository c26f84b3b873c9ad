#include "host/browser/webkit_browser.h"

#include "host/browser/user_message_codec.h"

namespace velmora {

WebKitBrowser::WebKitBrowser(WebKitWebView* view)
    : view_(view),
      id_(static_cast<int>(webkit_web_view_get_page_id(view))),
      main_(std::make_shared<WebKitFrameRecord>(0, true)) {
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

WebKitBrowser::~WebKitBrowser() {
  if (view_) g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

std::shared_ptr<Frame> WebKitBrowser::GetFrame(int64_t identifier) {
  if (identifier == main_->GetIdentifier()) return main_;
  // A frame that sent a query before its load was reported: known from now on.
  return frames_.GetOrAdd(identifier);
}

bool WebKitBrowser::SendProcessMessage(ProcessId target, const ProcessMessage& message) {
  if (target != ProcessId::kRenderer || !view_) return false;
  webkit_web_view_send_message_to_page(view_, ToUserMessage(message), nullptr, nullptr, nullptr);
  return true;
}

void WebKitBrowser::SetMainFrameUrl(const std::string& url) { main_->SetUrl(url); }

void WebKitBrowser::RecordFrame(int64_t id, bool is_main, const std::string& url) {
  if (is_main) {
    main_->SetIdentifier(id);
    return;  // the main frame's URL is the committed one the view reports
  }
  if (auto frame = frames_.GetOrAdd(id)) frame->SetUrl(url);
}

void WebKitBrowser::ForgetSubFrames() { frames_.Clear(); }

}  // namespace velmora
