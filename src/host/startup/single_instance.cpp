#include "host/startup/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "common/data_folders.h"
#include "common/private_files.h"

namespace velmora {

std::string SingleInstanceLock::LockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/one.lock";
  // Never a shared folder such as /tmp: another user could make the folder first and
  // hold the lock (or swap the file).
  const std::string dir = UserCacheFolder();
  std::error_code ec;
  CreatePrivateFolders(dir, ec);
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
