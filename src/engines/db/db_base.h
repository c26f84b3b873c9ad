// TDBBase: one database connection made from a page's JSON connection description,
// used for one statement whose result becomes JSON text (row arrays or a column list).
// Owns its connection; has no state between requests.
#pragma once

#include "common/json_text.h"
#include "common/stop_signal.h"
#include "engines/db/connection_params.h"
#include "engines/db/result_cursor.h"

#include <memory>
#include <string>

namespace velmora::db {

class TDBBase {
 public:
  explicit TDBBase(TOdbcDriverNames drivers = {});
  ~TDBBase();
  TDBBase(const TDBBase&) = delete;
  TDBBase& operator=(const TDBBase&) = delete;

  // Applies the description and connects. False with msg set on any error. The
  // description already applied, while connected, changes nothing.
  bool SetConfig(const std::string& ConnectionStr, std::string& msg);
  // Connects with the applied description (nothing to do when connected).
  bool Init(std::string& msg);

  // Every row as a JSON array of row arrays; empty text with msg set on an error.
  std::string All(const std::string& ASQL, std::string& msg);
  // At most the first row, as a JSON array holding at most one row array.
  std::string Get(const std::string& ASQL, std::string& msg);
  // The result's columns: [{"fieldName": ..., "dataType": ...}, ...].
  std::string GetFields(const std::string& ASQL, std::string& msg);

  bool Connected() const { return FConnected; }

  // When stop is stopped, a statement in progress is interrupted (and rows stop being
  // read); its query then fails. Set before the statement runs.
  void SetStopSignal(TStopSignalPtr stop) { stop_ = std::move(stop); }

 private:
  bool Connect(std::string& msg);
  std::string Rows(const std::string& sql, size_t max_rows, std::string& msg);
  bool DataSetToJson(TResultCursor& cursor, std::string& out, std::string& msg) const;
  // Interrupts the connection while the registration lives.
  TStopSignal::TRegistration InterruptOnStop();

  Json FConfig = Json::object();
  TConnectionParams params_;
  bool params_set_ = false;
  std::unique_ptr<TDbConnection> FConn;
  bool FConnected = false;
  TOdbcDriverNames drivers_;
  TStopSignalPtr stop_;
};

}  // namespace velmora::db
