// DbEngineSettings: how this installation's database engine is set up (app.config): the
// ODBC driver each kind loads, the code page of Jet 3 text, a read time-out and whether
// MySQL goes through ODBC. Read once at start and shared read-only by every session.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ansi_code_page.h"

namespace velmora::db {

struct DbEngineSettings {
  // ODBC driver names chosen for kinds, by DriverID ("odbc.drivers"); a kind not named
  // here loads its own default (the name Debian's driver package registers).
  std::vector<std::pair<std::string, std::string>> odbc_drivers;
  // The Windows code page of 8-bit text whose file does not record one reliably (Access
  // 97 files, old workbooks without a CODEPAGE record).
  int jet3_code_page = kDefaultAnsiCodePage;
  // Seconds a driver that has a read time-out (MariaDB's) waits for the server before
  // failing ("database.readTimeout"); 0, the default, never cuts a long statement.
  int read_timeout_seconds = 0;
  // MySQL/MariaDB through the ODBC driver instead of MariaDB's client library (the
  // library streams results; Debian 12's driver holds each whole result first). The
  // driver is always used for a description with ODBCAdvanced: its keywords are the
  // driver's.
  bool mysql_over_odbc = false;

  // The driver chosen for the kind, or fallback when none is (names match exactly).
  std::string OdbcDriver(std::string_view driver_id, std::string fallback = {}) const {
    for (const auto& [id, name] : odbc_drivers)
      if (id == driver_id) return name;
    return fallback;
  }
};

}  // namespace velmora::db
