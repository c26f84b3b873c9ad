#include "engines/db/odbc_cancel.h"

#include <sqlext.h>

#include <thread>

namespace velmora::db {

bool OdbcCancelGate::Arm(SQLHSTMT statement) {
  std::lock_guard guard(lock_);
  if (cancelled_) return false;
  statement_ = statement;
  return true;
}

void OdbcCancelGate::Disarm() {
  std::lock_guard guard(lock_);
  statement_ = SQL_NULL_HSTMT;
}

void OdbcCancelGate::Fetching() {
  if (during_fetch_) return;
  std::lock_guard guard(lock_);
  statement_ = SQL_NULL_HSTMT;
}

void OdbcCancelGate::Cancel() {
  // Detached on purpose: nobody may wait for a cancel that a frozen server keeps
  // blocked. The thread holds the gate, never the connection.
  std::thread([self = shared_from_this()] { self->CancelNow(); }).detach();
}

void OdbcCancelGate::CancelNow() {
  std::lock_guard guard(lock_);
  cancelled_ = true;
  if (statement_ != SQL_NULL_HSTMT) SQLCancel(statement_);
}

}  // namespace velmora::db
