#include "engines/db/row_extract.h"

#include <utility>

namespace velmora::db {

std::string StatementFailureText(const std::string& sql, const std::string& msg) {
  return "sql:[" + sql + "]\r\nmsg:[" + msg + "]";
}

bool RowExtract::Checked(bool ok, std::string& msg) const {
  if (msg.empty()) return ok;
  msg = StatementFailureText(sql_, msg);
  return false;
}

bool RowExtract::SetConfig(const std::string& connection_str, std::string& msg) {
  msg.clear();
  if (connection_str.empty()) return false;
  ConnectionParams params;
  return Checked(params.Parse(connection_str, msg) && db_.SetConfig(std::move(params), msg), msg);
}

bool RowExtract::Connect(const Json& description, std::string& msg) {
  msg.clear();
  ConnectionParams params;
  return Checked(params.FromJson(description, msg) && db_.SetConfig(std::move(params), msg), msg);
}

std::string RowExtract::GetJson(std::string& msg) {
  msg.clear();
  if (sql_.empty()) return {};
  std::string out = select_type_ == "All" ? db_.All(sql_, msg) : db_.Get(sql_, msg);
  return Checked(true, msg) ? out : std::string();
}

std::string RowExtract::GetFields(std::string& msg) {
  msg.clear();
  if (sql_.empty()) return {};
  std::string out = db_.GetFields(sql_, msg);
  return Checked(true, msg) ? out : std::string();
}

std::unique_ptr<ResultCursor> RowExtract::OpenCursor(std::string& msg) {
  msg.clear();
  auto cursor = db_.OpenCursor(sql_, msg);
  if (!Checked(cursor != nullptr, msg)) return nullptr;
  return cursor;
}

}  // namespace velmora::db
