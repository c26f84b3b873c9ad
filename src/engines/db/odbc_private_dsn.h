// A data source of one connection's own: an owner-only odbc.ini in an owner-only
// folder, which the driver manager and the driver read while ODBCINI names it, for the
// one SQLConnect that uses it. Owns the folder and file and deletes them when destroyed.
#pragma once

#include <filesystem>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace velmora::db {

class OdbcPrivateDsn {
 public:
  // Writes the data source. Empty (Name() empty) with msg set when it cannot be written.
  OdbcPrivateDsn(const std::vector<std::pair<std::string, std::string>>& keywords, std::string& msg);
  ~OdbcPrivateDsn();
  OdbcPrivateDsn(const OdbcPrivateDsn&) = delete;
  OdbcPrivateDsn& operator=(const OdbcPrivateDsn&) = delete;

  const std::string& Name() const { return name_; }
  const std::filesystem::path& File() const { return file_; }

  // ODBCINI is the process's, read by the driver manager when any connection looks a
  // data source up: it names a private data source only while that one connects,
  // holding this lock exclusively; every other ODBC connect holds it shared, so it
  // never looks in the wrong file. Other ODBC connects wait for such a login (at most its
  // time-out); it is only taken for values no connection string carries.
  static std::shared_mutex& EnvironmentLock();

  // Names this data source's file in ODBCINI while it lives, then names again the file
  // the driver manager read before. Hold EnvironmentLock() exclusively meanwhile.
  class Selected {
   public:
    explicit Selected(const OdbcPrivateDsn& dsn);
    ~Selected();
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

   private:
    std::string previous_;
  };

 private:
  std::filesystem::path dir_;
  std::filesystem::path file_;
  std::string name_;
};

}  // namespace velmora::db
