// An Access (.mdb/.mda) database: the tables a statement names are read with libmdb
// into an in-memory SQLite database, where the statement (translated from Jet SQL)
// runs. Each column keeps its Access type for the field kinds of the answer.
#pragma once

#include "common/ansi_code_page.h"
#include "engines/db/db_connection.h"

#include <memory>
#include <string>

namespace velmora::db {

// What a connection needs besides the file name.
struct AccessOptions {
  std::string password;  // the description's "Password": the database password, if the file has one
  int jet3_code_page = kDefaultAnsiCodePage;  // Jet 3 text unless the file's sort order names its code page
};

class AccessConnection : public DbConnection {
 public:
  // Opens the file read-only. Null with msg set when it is missing, not an Access file,
  // encrypted, or its database password is not the one given.
  static std::unique_ptr<AccessConnection> Connect(const std::string& path, const AccessOptions& options,
                                                   std::string& msg);
  ~AccessConnection() override;

  std::unique_ptr<ResultCursor> Open(const std::string& sql, size_t max_rows, std::string& msg) override;
  // Stops the loading of tables between rows and interrupts the SQLite statement.
  void Interrupt() override;

 private:
  struct Impl;  // the libmdb handle and the SQLite copy
  explicit AccessConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::db
