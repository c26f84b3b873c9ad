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
  bool connect_failed = false;  // a failure of the connection kind
};

class ContinuationRecorder : public http::SimpleHttpControl::Continuation {
 public:
  // A failure is recorded as code 0, no headers, empty data and its message; the engine
  // gives every failure the connection kind.
  void Invoke(Result<http::SimpleHttpControl::Response> outcome) override {
    HttpOutcome recorded;
    if (outcome.IsOk()) {
      recorded = {true, outcome->status, outcome->headers, outcome->data, ""};
    } else {
      recorded = {false, 0, {}, "", outcome.GetStatus().Message()};
      recorded.connect_failed = outcome.GetStatus().GetKind() == Status::Kind::kConnectFailed;
    }
    std::lock_guard lock(mutex_);
    outcomes_.push_back(std::move(recorded));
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
