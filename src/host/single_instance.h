// One running instance per user: an exclusive flock on "one.lock" in $XDG_RUNTIME_DIR
// (fallback: a per-user folder under /tmp), held until the object is destroyed.
#pragma once

#include <string>

namespace velmora {

class SingleInstanceLock {
 public:
  SingleInstanceLock();  // tries to take the lock; see Acquired()
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // False when another process of this user holds the lock.
  bool Acquired() const { return acquired_; }
  static std::string LockPath();

 private:
  int fd_ = -1;
  bool acquired_ = false;
};

}  // namespace velmora
