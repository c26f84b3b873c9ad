// The framework's Browser and Frame on WebKitGTK: a WebKitWebView (page id as browser
// id) and the frame records the host keeps. The browser holds only a weak pointer to
// its view, so messages to a destroyed view are refused rather than crash.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "framework/browser.h"

namespace velmora {

class WebKitFrameRecord final : public Frame {
 public:
  WebKitFrameRecord(int64_t id, bool isMain) : id_(id), isMain_(isMain) {}
  int64_t GetIdentifier() const override { return id_; }
  bool IsMain() const override { return isMain_; }
  std::string GetUrl() const override;
  void SetUrl(std::string url);
  void SetIdentifier(int64_t id) { id_ = id; }

 private:
  int64_t id_;
  bool isMain_;
  mutable std::mutex mutex_;  // the URL may be read from a job thread
  std::string url_;
};

class WebKitBrowser final : public Browser {
 public:
  explicit WebKitBrowser(WebKitWebView* view);
  ~WebKitBrowser() override;
  WebKitBrowser(const WebKitBrowser&) = delete;
  WebKitBrowser& operator=(const WebKitBrowser&) = delete;

  int GetIdentifier() const override { return id_; }
  std::shared_ptr<Frame> GetMainFrame() override { return main_; }
  std::shared_ptr<Frame> GetFrame(int64_t identifier) override;
  bool SendProcessMessage(ProcessId target, const ProcessMessage& message) override;

  WebKitWebView* View() const { return view_; }
  // The committed URL of the main frame (what the trusted-origin check looks at).
  void SetMainFrameUrl(const std::string& url);
  // A frame the web process reported; the main frame record keeps its identity.
  void RecordFrame(int64_t id, bool isMain, const std::string& url);
  // Sub-frame records are dropped when the main frame commits a new document.
  void ForgetSubFrames();

 private:
  WebKitWebView* view_;  // weak: nulled when the view is finalised
  int id_;
  std::shared_ptr<WebKitFrameRecord> main_;
  std::map<int64_t, std::shared_ptr<WebKitFrameRecord>> frames_;
};

}  // namespace velmora
