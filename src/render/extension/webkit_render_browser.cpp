#include "render/extension/webkit_render_browser.h"

#include <gio/gunixfdlist.h>

#include "framework/gobject_ptr.h"
#include "framework/gvariant_message.h"

namespace velmora::render {

WebKitRenderBrowser::WebKitRenderBrowser(WebKitWebPage* page)
    : page_ptr_(page), page_id_(webkit_web_page_get_id(page)) {
  g_weak_ref_init(&page_, page);
}

WebKitRenderBrowser::~WebKitRenderBrowser() { g_weak_ref_clear(&page_); }

bool WebKitRenderBrowser::SendProcessMessage(const ProcessMessage& message) {
  const GObjectPtr<WebKitWebPage> page(WEBKIT_WEB_PAGE(g_weak_ref_get(&page_)));
  if (!page) return false;
  WebKitUserMessage* m = nullptr;
  if (message.File() >= 0) {
    // The list holds a duplicate; the host receives one of its own.
    const GObjectPtr<GUnixFDList> files(g_unix_fd_list_new());
    g_unix_fd_list_append(files.get(), message.File(), nullptr);
    m = webkit_user_message_new_with_fd_list(message.Name().c_str(), ProcessArgumentsToGVariant(message),
                                             files.get());
  } else {
    m = webkit_user_message_new(message.Name().c_str(), ProcessArgumentsToGVariant(message));
  }
  webkit_web_page_send_message_to_view(page.get(), m, nullptr, nullptr, nullptr);
  return true;
}

}  // namespace velmora::render
