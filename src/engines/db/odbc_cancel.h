// OdbcCancelGate: lets another thread interrupt the statement a connection is running
// (SQLCancel). The statement's owner arms the gate with its handle before running it and
// disarms it before freeing the handle; Cancel calls SQLCancel on a thread of its own,
// since a driver may block in it (MariaDB's driver sends KILL QUERY over a second
// connection, which a frozen server never answers). Shared by the connection and the
// cancelling threads, so it outlives whichever ends last.
#pragma once

#include <sql.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace velmora::db {

class OdbcCancelGate : public std::enable_shared_from_this<OdbcCancelGate> {
 public:
  // during_fetch: the driver's SQLCancel may run while another thread fetches from the
  // statement, as the ODBC standard allows. When false, a cancel after Fetching only
  // marks the gate, and the statement's reader stops at its next row (Cancelled).
  explicit OdbcCancelGate(bool during_fetch = true) : during_fetch_(during_fetch) {}

  // False when a cancel came first: the statement must not run. Disarming waits for an
  // SQLCancel in progress on the handle.
  bool Arm(SQLHSTMT statement);
  void Disarm();
  // The armed statement has run; its rows are read from now on.
  void Fetching();
  // Returns at once; the armed statement (if any, now or when armed next) is cancelled.
  void Cancel();
  bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

 private:
  void CancelNow();

  const bool during_fetch_;
  std::mutex lock_;
  SQLHSTMT statement_ = SQL_NULL_HSTMT;
  std::atomic<bool> cancelled_{false};
};

}  // namespace velmora::db
