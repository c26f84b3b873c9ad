// The framework's Browser on WebKitGTK: a WebKitWebView (page id as browser id) with
// the frame records (FrameRecords) the host keeps. The browser holds only a weak
// pointer to its view, so messages to a destroyed view are refused rather than crash.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "framework/browser.h"
#include "host/browser/frame_records.h"

namespace velmora {

class WebKitBrowser final : public Browser {
 public:
  explicit WebKitBrowser(WebKitWebView* view);
  ~WebKitBrowser() override;
  WebKitBrowser(const WebKitBrowser&) = delete;
  WebKitBrowser& operator=(const WebKitBrowser&) = delete;

  int GetIdentifier() const override { return id_; }
  std::shared_ptr<Frame> GetMainFrame() override { return main_; }
  // The record of a sub-frame, made on first sight; null past FrameRecords' cap.
  std::shared_ptr<Frame> GetFrame(int64_t identifier) override;
  bool SendProcessMessage(ProcessId target, const ProcessMessage& message) override;

  WebKitWebView* View() const { return view_; }
  // The committed URL of the main frame (what the trusted-origin check looks at).
  void SetMainFrameUrl(const std::string& url);
  // A frame the web process reported; the main frame record keeps its identity.
  void RecordFrame(int64_t id, bool is_main, const std::string& url);
  // Sub-frame records are dropped when the main frame commits a new document.
  void ForgetSubFrames();

 private:
  WebKitWebView* view_;  // weak: nulled when the view is finalised
  int id_;
  std::shared_ptr<WebKitFrameRecord> main_;
  FrameRecords frames_;
};

}  // namespace velmora
