#include "router/testing/recording_callback.h"

namespace velmora::testing {

void RecordingCallBack::Success(std::string response) {
  {
    std::lock_guard lock(mutex_);
    answers_.push_back({true, std::move(response), 0, {}});
  }
  cv_.notify_all();
}

void RecordingCallBack::Failure(int error_code, const std::string& error_message) {
  {
    std::lock_guard lock(mutex_);
    answers_.push_back({false, {}, error_code, error_message});
  }
  cv_.notify_all();
}

std::vector<RecordingCallBack::Answer> RecordingCallBack::Answers() const {
  std::lock_guard lock(mutex_);
  return answers_;
}

size_t RecordingCallBack::Count() const {
  std::lock_guard lock(mutex_);
  return answers_.size();
}

bool RecordingCallBack::WaitFor(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return answers_.size() >= n; });
}

}  // namespace velmora::testing
