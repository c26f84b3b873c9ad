// An Access (.mdb/.mda) database: the tables a statement names are read with libmdb
// into an in-memory SQLite database, where the statement (translated from Jet SQL)
// runs. Each column keeps its Access type for the field kinds of the answer.
#pragma once

#include "engines/db/result_cursor.h"

#include <memory>
#include <string>

namespace velmora::db {

class TAccessConnection : public TDbConnection {
 public:
  // Opens the file read-only. Null with msg set when it is missing or not an Access file.
  static std::unique_ptr<TAccessConnection> Connect(const std::string& path, std::string& msg);
  ~TAccessConnection() override;

  std::unique_ptr<TResultCursor> Open(const std::string& sql, size_t max_rows, std::string& msg) override;
  // Stops the loading of tables between rows and interrupts the SQLite statement.
  void Interrupt() override;

 private:
  struct TImpl;  // the libmdb handle and the SQLite copy
  explicit TAccessConnection(std::unique_ptr<TImpl> impl);
  std::unique_ptr<TImpl> impl_;
};

}  // namespace velmora::db
