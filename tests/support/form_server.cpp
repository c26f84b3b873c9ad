#include "support/form_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace velmora::testing {
namespace {

int ListenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 8) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

TFormServer::TFormServer(int status, bool keepBody, TStall stall)
    : status_(status), keepBody_(keepBody), stall_(stall) {
  listenFd_ = ListenOnLoopback(port_);
  thread_ = std::thread([this] { Serve(); });
}

TFormServer::~TFormServer() {
  stop_ = true;
  thread_.join();
  ::close(listenFd_);
}

std::vector<TRecordedRequest> TFormServer::Requests() {
  const std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

void TFormServer::Serve() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Handle(fd);
    ::close(fd);
  }
}

void TFormServer::Handle(int fd) {
  TRecordedRequest request;
  std::string data;
  char buf[65536];
  size_t headEnd = std::string::npos;
  while (headEnd == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    data.append(buf, static_cast<size_t>(n));
    headEnd = data.find("\r\n\r\n");
  }
  request.head = data.substr(0, headEnd + 2);
  const uint64_t length = std::stoull("0" + HeaderValue(request.head, "Content-Length"));
  std::string rest = data.substr(headEnd + 4);
  request.bodySize = rest.size();
  if (keepBody_) request.body = rest;
  while (request.bodySize < length) {
    if (stall_ == TStall::MidBody && request.bodySize >= sizeof buf) return HoldUntilStopped();
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.bodySize += static_cast<uint64_t>(n);
    if (keepBody_) request.body.append(buf, static_cast<size_t>(n));
  }
  if (stall_ == TStall::BeforeAnswer) return HoldUntilStopped();
  const std::string answer =
      "HTTP/1.1 " + std::to_string(status_) + " Test\r\nConnection: close\r\n" +
      (status_ == 204 ? std::string("\r\n") : std::string("Content-Length: 2\r\n\r\nok"));
  {
    // Recorded before answering: the client may look at the record as soon as it has
    // the answer.
    const std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(std::move(request));
  }
  ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
}

void TFormServer::HoldUntilStopped() {
  while (!stop_) ::poll(nullptr, 0, 50);
}

std::string HeaderValue(const std::string& head, const std::string& name) {
  size_t pos = 0;
  while ((pos = head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    if (head.size() - pos > name.size() && ::strncasecmp(head.c_str() + pos, name.c_str(), name.size()) == 0 &&
        head[pos + name.size()] == ':') {
      const size_t start = head.find_first_not_of(' ', pos + name.size() + 1);
      return head.substr(start, head.find("\r\n", start) - start);
    }
  }
  return {};
}

int ClosedPort() {
  int port = 0;
  const int fd = ListenOnLoopback(port);
  ::close(fd);
  return port;
}

}  // namespace velmora::testing
