#include "render/extension/webkit_render_browser.h"

#include "framework/gvariant_message.h"

namespace velmora::render {

WebKitRenderBrowser::WebKitRenderBrowser(WebKitWebPage* page)
    : page_ptr_(page), page_id_(webkit_web_page_get_id(page)) {
  g_weak_ref_init(&page_, page);
}

WebKitRenderBrowser::~WebKitRenderBrowser() { g_weak_ref_clear(&page_); }

bool WebKitRenderBrowser::SendProcessMessage(const ProcessMessage& message) {
  gpointer page = g_weak_ref_get(&page_);
  if (!page) return false;
  WebKitUserMessage* m = webkit_user_message_new(message.Name().c_str(), ProcessArgumentsToGVariant(message));
  webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(page), m, nullptr, nullptr, nullptr);
  g_object_unref(page);
  return true;
}

}  // namespace velmora::render
