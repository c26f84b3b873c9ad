// One running instance per user: an exclusive flock on "one.lock" in $XDG_RUNTIME_DIR
// (fallback: the user's own cache folder, $XDG_CACHE_HOME/Velmora, made 0700), held
// until the object is destroyed. The holder can also listen on "one.sock" beside the
// lock, a Unix socket only its user reaches, for a second start's request to present
// the running window. The object owns the lock's descriptor, the socket and its watch.
#pragma once

#include <glib.h>

#include <functional>
#include <optional>
#include <string>

#include "common/unique_fd.h"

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
  // "one.sock" in the lock's folder.
  static std::string SocketPath();

  // The holder's side: calls present() on the default main context for every request.
  // False (and nothing listens) when this object does not hold the lock or the socket
  // cannot be made; the program runs on either way.
  bool ListenForPresentRequests(std::function<void()> present);
  // The second start's side: asks the holder to present its window. False when no one
  // listens.
  static bool AskRunningInstanceToPresent();

 private:
  static gboolean OnRequest(gint fd, GIOCondition, gpointer self);

  int fd_ = -1;
  bool acquired_ = false;
  std::optional<UniqueFd> listen_;
  guint watch_ = 0;
  std::function<void()> present_;
};

}  // namespace velmora
