// A query callback for unit tests of handlers and jobs: records every answer (from any
// thread) and lets a test wait for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "router/query_router.h"

namespace velmora::testing {

class RecordingCallBack final : public QueryCallback {
 public:
  struct Answer {
    bool success = false;
    std::string response;  // success
    int error_code = 0;    // failure
    std::string error_message;
  };

  void Success(std::string response) override;
  void Failure(int error_code, const std::string& error_message) override;

  std::vector<Answer> Answers() const;
  size_t Count() const;
  // Waits until at least n answers arrived; false on timeout.
  bool WaitFor(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<Answer> answers_;
};

}  // namespace velmora::testing
