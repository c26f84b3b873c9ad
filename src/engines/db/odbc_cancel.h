// OdbcCancelGate: lets another thread interrupt the statement a connection is running
// (SQLCancel). The statement's owner arms the gate with its handle before running it and
// disarms it before freeing the handle; Cancel calls SQLCancel on a thread of its own,
// since a driver may block in it (MariaDB's driver sends KILL QUERY over a second
// connection, which a frozen server never answers). Shared by the connection and the
// cancelling threads, so it outlives whichever ends last.
#pragma once

#include <sql.h>

#include <memory>
#include <mutex>

namespace velmora::db {

class OdbcCancelGate : public std::enable_shared_from_this<OdbcCancelGate> {
 public:
  // False when a cancel came first: the statement must not run. Disarming waits for an
  // SQLCancel in progress on the handle.
  bool Arm(SQLHSTMT statement);
  void Disarm();
  // Returns at once; the armed statement (if any, now or when armed next) is cancelled.
  void Cancel();

 private:
  void CancelNow();

  std::mutex lock_;
  SQLHSTMT statement_ = SQL_NULL_HSTMT;
  bool cancelled_ = false;
};

}  // namespace velmora::db
