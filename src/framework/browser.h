// The host's view of a browser and its frames, as the query router and the windows use
// them. The host implements these on WebKitGTK (a WebKitWebView and the frame records
// the web process reports); unit tests use testing/fake_browser.h.
// Objects are shared (std::shared_ptr); a browser outlives nothing it does not own, and
// its methods are called on the UI thread unless stated otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/process_message.h"

namespace velmora {

class Frame {
 public:
  virtual ~Frame() = default;
  // 64-bit frame identifier (the web process's frame id); the main frame has one too.
  virtual int64_t GetIdentifier() const = 0;
  virtual bool IsMain() const = 0;
  // The frame's current URL ("" when unknown).
  virtual std::string GetUrl() const = 0;
};

class Browser {
 public:
  virtual ~Browser() = default;
  // The embedded browser's identifier (the page id on WebKitGTK).
  virtual int GetIdentifier() const = 0;
  // Never null while the browser lives.
  virtual std::shared_ptr<Frame> GetMainFrame() = 0;
  // The frame with that identifier, or null when the browser knows no such frame.
  virtual std::shared_ptr<Frame> GetFrame(int64_t identifier) = 0;
  // Sends a message to the browser's web process (target Renderer). False when it could
  // not be sent (browser closed, process gone).
  virtual bool SendProcessMessage(ProcessId target, const ProcessMessage& message) = 0;
};

using BrowserPtr = std::shared_ptr<Browser>;
using FramePtr = std::shared_ptr<Frame>;

}  // namespace velmora
