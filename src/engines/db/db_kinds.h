// The database kinds a connection description can name (its DriverID), in one table
// (db_kinds.cpp): each kind's connector, and for the kinds reached through ODBC, how
// their driver is given the description. A kind's connector, connection-string writing
// and driver settings live in its own file under kinds/: a new kind is that file, its
// row in db_kinds.cpp and its entry in CMakeLists.txt.
#pragma once

#include "engines/db/connection_params.h"
#include "engines/db/db_connection.h"
#include "engines/db/db_engine_settings.h"

#include <memory>
#include <string>

namespace velmora::db {

struct OdbcDialect;

// What a kind connects with.
struct ConnectRequest {
  const ConnectionParams& params;
  const DbEngineSettings& settings;
  // Results are to be read as they arrive rather than held whole by the driver, where
  // a driver must be told (DbSession::PreferStreaming).
  bool streaming = false;
};

struct DbKind {
  const char* driver_id;  // as the page writes it; matched without letter case
  // Opens the connection; null with msg set on failure.
  std::unique_ptr<DbConnection> (*connect)(const ConnectRequest& request, std::string& msg);
  // How the kind's driver is given the description; null for a kind read without ODBC.
  const OdbcDialect* odbc = nullptr;
};

// The kind the description's DriverID names; null with msg set when it names none.
const DbKind* FindDbKind(const ConnectionParams& params, std::string& msg);

}  // namespace velmora::db
