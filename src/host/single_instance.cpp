#include "host/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace velmora {

std::string SingleInstanceLock::LockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/one.lock";
  std::string dir = "/tmp/velmora-" + std::to_string(getuid());
  mkdir(dir.c_str(), 0700);
  return dir + "/one.lock";
}

SingleInstanceLock::SingleInstanceLock() {
  fd_ = open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // A lock file we cannot even open must not keep the user from working.
  if (fd_ < 0) {
    acquired_ = true;
    return;
  }
  acquired_ = flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

SingleInstanceLock::~SingleInstanceLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace velmora
