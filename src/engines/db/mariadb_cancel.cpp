#include "engines/db/mariadb_cancel.h"

#include <string>
#include <thread>

namespace velmora::db {

bool MariaDbCancelGate::Arm(unsigned long session_id) {
  std::lock_guard guard(lock_);
  if (cancelled_) return false;
  session_id_ = session_id;
  return true;
}

void MariaDbCancelGate::Disarm() {
  std::lock_guard guard(lock_);
  session_id_ = 0;
}

void MariaDbCancelGate::Cancel() {
  unsigned long session_id = 0;
  {
    std::lock_guard guard(lock_);
    cancelled_ = true;
    session_id = session_id_;
  }
  if (session_id == 0) return;
  // Detached on purpose: the thread holds the gate (and its login), never the
  // connection being stopped.
  std::thread([self = shared_from_this(), session_id] { self->Kill(session_id); }).detach();
}

void MariaDbCancelGate::Kill(unsigned long session_id) const {
  std::string msg;
  MysqlHandle killer = MariaDbConnect(login_, msg);
  if (!killer) return;  // the statement's own read then ends by its time-out or the server's end
  const std::string sql = "KILL QUERY " + std::to_string(session_id);
  mysql_real_query(killer.get(), sql.data(), sql.size());
}

}  // namespace velmora::db
