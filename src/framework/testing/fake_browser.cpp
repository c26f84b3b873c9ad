#include "framework/testing/fake_browser.h"

#include <utility>

namespace velmora::testing {

std::string FakeFrame::GetUrl() const {
  std::lock_guard lock(mutex_);
  return url_;
}

void FakeFrame::SetUrl(std::string url) {
  std::lock_guard lock(mutex_);
  url_ = std::move(url);
}

FakeBrowser::FakeBrowser(int id, int64_t main_frame_id, std::string url)
    : id_(id), main_(std::make_shared<FakeFrame>(main_frame_id, true, std::move(url))) {
  frames_[main_frame_id] = main_;
}

std::shared_ptr<Frame> FakeBrowser::GetFrame(int64_t identifier) {
  std::lock_guard lock(mutex_);
  auto it = frames_.find(identifier);
  return it == frames_.end() ? nullptr : it->second;
}

bool FakeBrowser::SendProcessMessage(ProcessId target, const ProcessMessage& message) {
  std::lock_guard lock(mutex_);
  sent_.push_back({target, message});
  return true;
}

std::shared_ptr<FakeFrame> FakeBrowser::AddFrame(int64_t id, std::string url) {
  auto frame = std::make_shared<FakeFrame>(id, false, std::move(url));
  std::lock_guard lock(mutex_);
  frames_[id] = frame;
  return frame;
}

std::vector<FakeBrowser::Sent> FakeBrowser::TakeSent() {
  std::lock_guard lock(mutex_);
  return std::exchange(sent_, {});
}

size_t FakeBrowser::SentCount() const {
  std::lock_guard lock(mutex_);
  return sent_.size();
}

}  // namespace velmora::testing
