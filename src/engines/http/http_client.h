// One HTTP client on libcurl: a single easy handle (kept between requests, so its
// connections are reused) driven through its own multi handle, so that a transfer can
// be aborted from another thread at once and a read time-out measured exactly.
// Owned by one request thread; only Terminate may be called from other threads.
#pragma once

#include "common/stop_signal.h"
#include "engines/http/http_request.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace velmora::http {

struct HttpAnswer {
  bool transferred = false;  // an answer (of any status) arrived
  int status = 0;
  std::string status_line;           // "HTTP/1.1 404 Not Found"
  std::vector<std::string> headers;  // "Name: value", the status line excluded
  std::string data;                  // the body, decoded to UTF-8 by its declared charset
  std::string error;                 // transport failure text when !transferred
};

// What bounds one transfer. Milliseconds; 0 or less means none.
struct TransferBounds {
  int connect_timeout_ms = 0;
  int read_timeout_ms = 0;       // the longest silence once connected
  int total_timeout_ms = 0;      // the whole transfer, however busy
  long long max_body_bytes = 0;  // the answer body after decompression; 0 or less: no cap
};

class HttpClient {
 public:
  explicit HttpClient(bool verify_certificates);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and waits for the whole answer. `body` is sent with a POST;
  // a method of exactly "GET" sends a GET without body. A transfer that ends early (a
  // bound crossed, `stop` stopped, Terminate) closes its connection and frees what it
  // had read before it returns.
  HttpAnswer Send(const HttpRequest& request, const std::string& body, const TransferBounds& bounds,
                  const StopSignalPtr& stop = nullptr);

  // Aborts the transfer in progress and every later one. Callable from any thread.
  void Terminate();
  bool Terminated() const { return terminated_.load(); }

 private:
  struct Handles;
  void ResetHandles();

  std::unique_ptr<Handles> h_;
  bool verify_;
  std::atomic<bool> terminated_{false};
};

}  // namespace velmora::http
