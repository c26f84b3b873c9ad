// A page (browser) and frame as the render side sees them. The extension implements the
// browser on a WebKitWebPage; tests use a fake that records the messages sent.
// Shared: native functions of a context keep their browser until the collector frees
// them, so a browser whose page is gone must simply stop sending.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/process_message.h"

namespace velmora::render {

class RenderBrowser {
 public:
  virtual ~RenderBrowser() = default;
  // The browser id (the page id).
  virtual int GetIdentifier() const = 0;
  // Sends a message to the host; false when the page is gone.
  virtual bool SendProcessMessage(const ProcessMessage& message) = 0;
};

using RenderBrowserPtr = std::shared_ptr<RenderBrowser>;

struct RenderFrameInfo {
  int64_t id = 0;
  bool is_main = false;
};

}  // namespace velmora::render
