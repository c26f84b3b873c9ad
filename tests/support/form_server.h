// A one-thread HTTP server on 127.0.0.1 (port chosen by the system) for upload tests:
// records each request's head and body (or only the body's length) and answers with a
// fixed status; or stalls, holding the connection open until it is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

struct RecordedRequest {
  std::string head;  // request line and headers, up to the blank line
  std::string body;  // empty when the server only counts
  uint64_t body_size = 0;
};

enum class Stall {
  kNone,
  kMidBody,       // stops reading after the head and the first 64 KB of the body
  kBeforeAnswer,  // reads the whole request and never answers
};

class FormServer {
 public:
  FormServer(int status, bool keep_body, Stall stall = Stall::kNone);
  ~FormServer();
  FormServer(const FormServer&) = delete;
  FormServer& operator=(const FormServer&) = delete;

  int Port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/upload"; }
  std::vector<RecordedRequest> Requests();

 private:
  void Serve();
  void Handle(int fd);
  void HoldUntilStopped();

  int status_;
  bool keep_body_;
  Stall stall_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

// The value of a header in a recorded head (name matched without case), or "".
std::string HeaderValue(const std::string& head, const std::string& name);

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort();

}  // namespace velmora::testing
