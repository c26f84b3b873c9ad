// Owning wrappers for unixODBC handles (environment, connection, statement) and the
// collection of a handle's diagnostic records as text.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <utility>

namespace velmora::db {

// One ODBC handle of a type, freed (and a connection disconnected) when destroyed.
template <SQLSMALLINT HandleType>
class OdbcHandle {
 public:
  OdbcHandle() = default;
  explicit OdbcHandle(SQLHANDLE h) : h_(h) {}
  OdbcHandle(const OdbcHandle&) = delete;
  OdbcHandle& operator=(const OdbcHandle&) = delete;
  OdbcHandle(OdbcHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)), connected_(o.connected_) {}
  OdbcHandle& operator=(OdbcHandle&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = std::exchange(o.h_, nullptr);
      connected_ = o.connected_;
    }
    return *this;
  }
  ~OdbcHandle() { Reset(); }

  SQLHANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != SQL_NULL_HANDLE; }
  void MarkConnected() { connected_ = true; }

  // Allocates a handle under parent; false when the driver manager refuses.
  bool Allocate(SQLHANDLE parent) {
    Reset();
    SQLHANDLE h = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(HandleType, parent, &h))) return false;
    h_ = h;
    return true;
  }

  void Reset() {
    if (h_ == SQL_NULL_HANDLE) return;
    if constexpr (HandleType == SQL_HANDLE_DBC) {
      if (connected_) SQLDisconnect(h_);
    }
    SQLFreeHandle(HandleType, h_);
    h_ = nullptr;
    connected_ = false;
  }

 private:
  SQLHANDLE h_ = nullptr;
  bool connected_ = false;
};

using OdbcEnv = OdbcHandle<SQL_HANDLE_ENV>;
using OdbcDbc = OdbcHandle<SQL_HANDLE_DBC>;
using OdbcStmt = OdbcHandle<SQL_HANDLE_STMT>;

// The messages of a handle's diagnostic records, one per line (UTF-8). Empty when the
// handle has none.
std::string OdbcDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle);
// The messages of the records whose SQLSTATE is of an error class (anything but 00
// success, 01 warning and 02 no data), one per line. A call that answered
// SQL_SUCCESS_WITH_INFO or SQL_NO_DATA may still carry one: a statement that failed
// after part of its result was sent. Empty when there is none.
std::string OdbcErrorDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle);

}  // namespace velmora::db
