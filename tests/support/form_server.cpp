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
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

FormServer::FormServer(int status, bool keep_body, Stall stall)
    : status_(status), keep_body_(keep_body), stall_(stall) {
  listen_fd_ = ListenOnLoopback(port_);
  thread_ = std::thread([this] { Serve(); });
}

FormServer::~FormServer() {
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

std::vector<RecordedRequest> FormServer::Requests() {
  const std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

void FormServer::Serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Handle(fd);
    ::close(fd);
  }
}

void FormServer::Handle(int fd) {
  RecordedRequest request;
  std::string data;
  char buf[65536];
  size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    data.append(buf, static_cast<size_t>(n));
    head_end = data.find("\r\n\r\n");
  }
  request.head = data.substr(0, head_end + 2);
  const uint64_t length = std::stoull("0" + HeaderValue(request.head, "Content-Length"));
  std::string rest = data.substr(head_end + 4);
  request.body_size = rest.size();
  if (keep_body_) request.body = rest;
  while (request.body_size < length) {
    if (stall_ == Stall::kMidBody && request.body_size >= sizeof buf) return HoldUntilStopped();
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.body_size += static_cast<uint64_t>(n);
    if (keep_body_) request.body.append(buf, static_cast<size_t>(n));
  }
  if (stall_ == Stall::kBeforeAnswer) return HoldUntilStopped();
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

void FormServer::HoldUntilStopped() {
  while (!stop_) ::poll(nullptr, 0, 50);
}

std::string HeaderValue(const std::string& head, const std::string& name) {
  size_t pos = 0;
  while ((pos = head.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    if (head.size() - pos > name.size() &&
        ::strncasecmp(head.c_str() + pos, name.c_str(), name.size()) == 0 && head[pos + name.size()] == ':') {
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
