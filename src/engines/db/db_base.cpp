#include "engines/db/db_base.h"

#include "engines/db/access_connection.h"
#include "engines/db/odbc_connection.h"

namespace velmora::db {

TDBBase::TDBBase(TOdbcDriverNames drivers) : drivers_(std::move(drivers)) {}
TDBBase::~TDBBase() = default;

bool TDBBase::SetConfig(const std::string& ConnectionStr, std::string& msg) {
  // The description already applied and connected: nothing to do.
  if (FConnected && ConnectionStr == JsonWrite(FConfig, JsonEscape::Utf8)) return true;
  TConnectionParams params;
  if (!params.Parse(ConnectionStr, msg)) {
    FConnected = false;
    return false;
  }
  params_ = std::move(params);
  params_set_ = true;
  FConn.reset();
  FConnected = false;
  if (!Connect(msg)) return false;
  if (auto parsed = JsonParseLenient(ConnectionStr)) FConfig = std::move(*parsed);
  return true;
}

bool TDBBase::Init(std::string& msg) {
  if (FConnected) return true;
  if (!params_set_) {
    msg = "No connection description has been applied";
    return false;
  }
  return Connect(msg);
}

bool TDBBase::Connect(std::string& msg) {
  FConnected = false;
  auto family = params_.Family(msg);
  if (!family) return false;
  if (*family == DbFamily::MSAcc) {
    // "SystemDB" (the workgroup file) is accepted; reading the file does not need it.
    FConn = TAccessConnection::Connect(params_.GetOr("Database"), msg);
  } else {
    std::string conn_str = BuildOdbcConnectionString(params_, *family, drivers_, msg);
    if (conn_str.empty()) return false;
    const bool block_fetch = *family == DbFamily::MySQL || *family == DbFamily::MSSQL;
    FConn = TOdbcConnection::Connect(conn_str, params_.GetOr("Password"), block_fetch, msg);
    std::fill(conn_str.begin(), conn_str.end(), '\0');
  }
  FConnected = FConn != nullptr;
  return FConnected;
}

std::string TDBBase::All(const std::string& ASQL, std::string& msg) { return Rows(ASQL, 0, msg); }

std::string TDBBase::Get(const std::string& ASQL, std::string& msg) { return Rows(ASQL, 1, msg); }

std::string TDBBase::Rows(const std::string& sql, size_t max_rows, std::string& msg) {
  if (!FConnected && !Init(msg)) return {};
  auto cursor = FConn->Open(sql, max_rows, msg);
  if (!cursor) {
    if (msg.empty()) msg = "The statement failed";
    return {};
  }
  std::string out;
  if (!DataSetToJson(*cursor, out, msg)) return {};
  return out;
}

std::string TDBBase::GetFields(const std::string& ASQL, std::string& msg) {
  if (!FConnected && !Init(msg)) return {};
  auto cursor = FConn->Open(ASQL, 1, msg);
  if (!cursor) {
    if (msg.empty()) msg = "The statement failed";
    return {};
  }
  std::string out = "[";
  bool first = true;
  for (const TFieldDef& f : cursor->Fields()) {
    if (!first) out += ',';
    first = false;
    out += "{\"fieldName\":";
    JsonWriteString(out, f.name);
    if (const char* type = DataTypeName(f.kind)) {
      out += ",\"dataType\":\"";
      out += type;
      out += '"';
    }
    out += '}';
  }
  out += ']';
  return out;
}

bool TDBBase::DataSetToJson(TResultCursor& cursor, std::string& out, std::string& msg) {
  const auto& fields = cursor.Fields();
  out = "[";
  bool first_row = true;
  while (cursor.Next(msg)) {
    out += first_row ? "[" : ",[";
    first_row = false;
    for (size_t c = 0; c < fields.size(); ++c) {
      if (c) out += ',';
      AppendFieldValue(out, fields[c].kind, cursor.Cell(c));
    }
    out += ']';
  }
  if (!msg.empty()) {
    out.clear();
    return false;
  }
  out += ']';
  return true;
}

}  // namespace velmora::db
