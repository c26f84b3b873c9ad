// DbSession: one database connection made from a page's JSON connection description,
// used for one statement whose result becomes JSON text (row arrays or a column list).
// Owns its connection; has no state between requests.
#pragma once

#include "common/json_text.h"
#include "common/status.h"
#include "common/stop_signal.h"
#include "engines/db/connection_params.h"
#include "engines/db/db_connection.h"
#include "engines/db/db_engine_settings.h"

#include <memory>
#include <string>
#include <vector>

namespace velmora::db {

class DbSession {
 public:
  explicit DbSession(DbEngineSettings settings = {});
  ~DbSession();
  DbSession(const DbSession&) = delete;
  DbSession& operator=(const DbSession&) = delete;

  // Applies the description and connects: kConnectFailed with the reason (which may be
  // empty when the driver gave none) on any error. The description already applied,
  // while connected, changes nothing.
  Status SetConfig(const std::string& connection_str);
  // The same with a description already parsed.
  Status SetConfig(ConnectionParams params);
  // Connects with the applied description (nothing to do when connected).
  Status Init();

  // Every row as a JSON array of row arrays. A failed statement is kStatementFailed
  // (kCanceled when the stop signal ended it); failing to connect, kConnectFailed.
  Result<std::string> All(const std::string& sql);
  // At most the first row, as a JSON array holding at most one row array.
  Result<std::string> Get(const std::string& sql);
  // The result's columns: [{"fieldName": ..., "dataType": ...}, ...].
  Result<std::string> GetFields(const std::string& sql);
  // Runs the statement and leaves its result to be read by the caller, row by row.
  // The cursor uses this engine's connection: it must be destroyed before the engine.
  Result<std::unique_ptr<ResultCursor>> OpenCursor(const std::string& sql);

  // A column list as GetFields writes it.
  static std::string FieldsJson(const std::vector<FieldDef>& fields);
  // One row of a cursor as the row answers write it: "[v1,v2,...]".
  static void AppendRow(std::string& out, ResultCursor& cursor);

  bool Connected() const { return connected_; }

  // Called from another thread while a statement runs or a cursor of this engine is
  // read: makes them end soon with an error. Returns at once.
  void Interrupt() {
    if (conn_) conn_->Interrupt();
  }

  // When stop is stopped, a statement in progress is interrupted (and rows stop being
  // read); its query then fails. Set before the statement runs.
  void SetStopSignal(StopSignalPtr stop) { stop_ = std::move(stop); }

  // Asks for results that are read as they arrive rather than held whole by the
  // driver, where a driver needs to be told (the SQLite ODBC driver's step option).
  // Set before SetConfig.
  void PreferStreaming() { streaming_ = true; }

 private:
  Status Connect();
  Result<std::string> Rows(const std::string& sql, size_t max_rows);
  // The rows of cursor, at most max_rows of them (0: all). A cursor that holds more is
  // read one row further, so an error that ends the result right after them fails it.
  Status DataSetToJson(ResultCursor& cursor, size_t max_rows, std::string& out) const;
  // Interrupts the connection while the registration lives.
  StopSignal::Registration InterruptOnStop();

  ConnectionParams params_;
  bool params_set_ = false;
  std::unique_ptr<DbConnection> conn_;
  bool connected_ = false;
  DbEngineSettings settings_;
  StopSignalPtr stop_;
  bool streaming_ = false;
};

}  // namespace velmora::db
