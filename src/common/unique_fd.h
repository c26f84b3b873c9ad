// Owns one POSIX file descriptor and closes it when it goes out of scope.
#pragma once

#include <unistd.h>

namespace velmora {

class TUniqueFd {
 public:
  explicit TUniqueFd(int fd) : fd_(fd) {}
  ~TUniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TUniqueFd(const TUniqueFd&) = delete;
  TUniqueFd& operator=(const TUniqueFd&) = delete;

  int get() const { return fd_; }
  // Closes now, so that a failing close (a full disk on some file systems) is seen.
  int Close() {
    const int rc = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

}  // namespace velmora
