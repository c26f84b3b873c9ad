// A continuation for engine tests: records every answer and lets the test wait for them.
#pragma once

#include "engines/http/simple_http_control.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::testing {

struct HttpOutcome {
  bool success = false;
  int code = -1;
  std::vector<std::string> headers;
  std::string data;
  std::string error;
};

class ContinuationRecorder : public http::SimpleHttpControl::Continuation {
 public:
  void Invoke(bool success, int response_code, const std::vector<std::string>& headers,
              const std::string& data, const std::string& error_message) override {
    std::lock_guard lock(mutex_);
    outcomes_.push_back({success, response_code, headers, data, error_message});
    cv_.notify_all();
  }
  // Waits until `count` answers arrived; false on time-out.
  bool WaitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return outcomes_.size() >= count; });
  }
  std::vector<HttpOutcome> Outcomes() {
    std::lock_guard lock(mutex_);
    return outcomes_;
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return outcomes_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<HttpOutcome> outcomes_;
};

}  // namespace velmora::testing
