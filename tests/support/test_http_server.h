// Test servers on 127.0.0.1: the Python HTTP server of this folder run as a child
// process, and a listening socket whose accept queue is full so connects stall.
#pragma once

#include <sys/types.h>
#include <string>

namespace velmora::testing {

class TestHttpServer {
 public:
  TestHttpServer();   // starts the server and waits for its port
  ~TestHttpServer();  // kills and reaps it
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path) const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// A port on which connecting never completes (a full accept queue drops new SYNs).
class StallingPort {
 public:
  StallingPort();
  ~StallingPort();
  StallingPort(const StallingPort&) = delete;
  StallingPort& operator=(const StallingPort&) = delete;
  int Port() const { return port_; }

 private:
  int listener_ = -1;
  int fillers_[4] = {-1, -1, -1, -1};
  int port_ = 0;
};

// A port nobody listens on (bound once, then closed).
int ClosedPort();

}  // namespace velmora::testing
