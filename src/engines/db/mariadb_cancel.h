// MariaDbCancelGate: lets another thread stop the statement a MariaDB connection runs.
// The connection arms the gate with its server-side session id while a statement runs
// (and its rows are read) and disarms it after. Cancel sends KILL QUERY for the armed
// session over a second connection, on a thread of its own: against a frozen server
// that connection blocks, and nobody may wait for it. Shared by the connection and the
// cancelling threads, so it outlives whichever ends last; it keeps a copy of the login.
#pragma once

#include "engines/db/mariadb_login.h"

#include <memory>
#include <mutex>

namespace velmora::db {

class MariaDbCancelGate : public std::enable_shared_from_this<MariaDbCancelGate> {
 public:
  explicit MariaDbCancelGate(MariaDbLogin login) : login_(std::move(login)) {}

  // False when a cancel came first: the statement must not run.
  bool Arm(unsigned long session_id);
  void Disarm();
  // Returns at once; the armed statement (if any, now or when armed next) is stopped.
  void Cancel();

 private:
  void Kill(unsigned long session_id) const;

  const MariaDbLogin login_;
  std::mutex lock_;
  unsigned long session_id_ = 0;  // 0: nothing armed
  bool cancelled_ = false;
};

}  // namespace velmora::db
