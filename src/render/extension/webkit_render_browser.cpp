#include "render/extension/webkit_render_browser.h"

#include <gio/gunixfdlist.h>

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
  WebKitUserMessage* m = nullptr;
  if (message.File() >= 0) {
    // The list holds a duplicate; the host receives one of its own.
    GUnixFDList* files = g_unix_fd_list_new();
    g_unix_fd_list_append(files, message.File(), nullptr);
    m = webkit_user_message_new_with_fd_list(message.Name().c_str(), ProcessArgumentsToGVariant(message), files);
    g_object_unref(files);
  } else {
    m = webkit_user_message_new(message.Name().c_str(), ProcessArgumentsToGVariant(message));
  }
  webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(page), m, nullptr, nullptr, nullptr);
  g_object_unref(page);
  return true;
}

}  // namespace velmora::render
