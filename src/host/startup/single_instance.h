// One running instance per user: an exclusive flock on "one.lock" in $XDG_RUNTIME_DIR
// (fallback: the user's own cache folder, $XDG_CACHE_HOME/Velmora, made 0700), held
// until the object is destroyed.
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
