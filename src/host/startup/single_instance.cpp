#include "host/startup/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "common/data_folders.h"
#include "common/private_files.h"
#include "common/unique_fd.h"

namespace velmora {
namespace {

constexpr char kPresentRequest[] = "present\n";

// False when the path does not fit a socket address.
bool SocketAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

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

std::string SingleInstanceLock::SocketPath() {
  std::string path = LockPath();
  return path.substr(0, path.rfind('/') + 1) + "one.sock";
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
  if (watch_ != 0) g_source_remove(watch_);
  if (listen_) {
    listen_.reset();
    unlink(SocketPath().c_str());  // still ours: the lock is held until below
  }
  if (fd_ >= 0) close(fd_);
}

bool SingleInstanceLock::ListenForPresentRequests(std::function<void()> present) {
  if (!acquired_ || fd_ < 0 || listen_) return false;
  const std::string path = SocketPath();
  sockaddr_un address{};
  if (!SocketAddress(path, address)) return false;
  listen_.emplace(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // A socket file left by an instance that died: the lock says it is nobody's now.
  unlink(path.c_str());
  // The folder is the user's alone; the socket's own mode says so again.
  const mode_t old_mask = umask(0077);
  const bool bound = listen_->get() >= 0 &&
                     bind(listen_->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  umask(old_mask);
  if (!bound || listen(listen_->get(), 4) != 0) {
    if (bound) unlink(path.c_str());
    listen_.reset();
    return false;
  }
  present_ = std::move(present);
  watch_ = g_unix_fd_add(listen_->get(), G_IO_IN, &SingleInstanceLock::OnRequest, this);
  return true;
}

gboolean SingleInstanceLock::OnRequest(gint fd, GIOCondition, gpointer self) {
  // A connection is the request; what it says is read only to tell it from a probe
  // that sends nothing.
  UniqueFd client(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (client.get() < 0) return G_SOURCE_CONTINUE;
  auto* lock = static_cast<SingleInstanceLock*>(self);
  char buffer[sizeof kPresentRequest] = {};
  pollfd wait{client.get(), POLLIN, 0};
  // The asking side writes at once; a second of patience keeps a stuck client from
  // holding the window's thread.
  if (poll(&wait, 1, 1000) == 1 && read(client.get(), buffer, sizeof buffer - 1) > 0 &&
      std::strcmp(buffer, kPresentRequest) == 0 && lock->present_)
    lock->present_();
  return G_SOURCE_CONTINUE;
}

bool SingleInstanceLock::AskRunningInstanceToPresent() {
  sockaddr_un address{};
  if (!SocketAddress(SocketPath(), address)) return false;
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
  const size_t length = sizeof kPresentRequest - 1;
  return send(fd.get(), kPresentRequest, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
}

}  // namespace velmora
