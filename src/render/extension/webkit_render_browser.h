// RenderBrowser on a WebKitWebPage: its page id, and messages to the host as
// WebKitUserMessages. Holds a weak reference: once the page is gone it sends nothing.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include <cstdint>

#include "render/render_browser.h"

namespace velmora::render {

class WebKitRenderBrowser : public RenderBrowser {
 public:
  explicit WebKitRenderBrowser(WebKitWebPage* page);
  WebKitRenderBrowser(const WebKitRenderBrowser&) = delete;
  WebKitRenderBrowser& operator=(const WebKitRenderBrowser&) = delete;
  ~WebKitRenderBrowser() override;

  int GetIdentifier() const override { return static_cast<int>(page_id_); }
  bool SendProcessMessage(const ProcessMessage& message) override;
  uint64_t PageId() const { return page_id_; }
  // Identity test usable while the page is being finalized.
  bool IsPage(const void* page) const { return page == page_ptr_; }

 private:
  GWeakRef page_;
  const void* page_ptr_;
  uint64_t page_id_;
};

}  // namespace velmora::render
