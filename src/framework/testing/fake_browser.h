// Fake browser and frames for unit tests: records every process message sent through
// the browser, and lets a test add frames and set the main frame's URL.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "framework/browser.h"

namespace velmora::testing {

class FakeFrame final : public Frame {
 public:
  FakeFrame(int64_t id, bool is_main, std::string url = {})
      : id_(id), is_main_(is_main), url_(std::move(url)) {}
  int64_t GetIdentifier() const override { return id_; }
  bool IsMain() const override { return is_main_; }
  std::string GetUrl() const override;
  void SetUrl(std::string url);

 private:
  int64_t id_;
  bool is_main_;
  mutable std::mutex mutex_;
  std::string url_;
};

class FakeBrowser final : public Browser {
 public:
  struct Sent {
    ProcessId target;
    ProcessMessage message;
  };

  // A browser with a main frame of id main_frame_id.
  explicit FakeBrowser(int id, int64_t main_frame_id = 1, std::string url = "https://app.test/");

  int GetIdentifier() const override { return id_; }
  std::shared_ptr<Frame> GetMainFrame() override { return main_; }
  std::shared_ptr<Frame> GetFrame(int64_t identifier) override;
  bool SendProcessMessage(ProcessId target, const ProcessMessage& message) override;

  std::shared_ptr<FakeFrame> AddFrame(int64_t id, std::string url = {});
  const std::shared_ptr<FakeFrame>& MainFrame() const { return main_; }
  std::vector<Sent> TakeSent();
  size_t SentCount() const;

 private:
  int id_;
  std::shared_ptr<FakeFrame> main_;
  mutable std::mutex mutex_;
  std::map<int64_t, std::shared_ptr<FakeFrame>> frames_;
  std::vector<Sent> sent_;
};

}  // namespace velmora::testing
