#include "engines/db/row_extract.h"

namespace velmora::db {

void RowExtract::Raise(const std::string& msg) const {
  throw DbError(1001, "sql:[" + sql_ + "]\r\nmsg:[" + msg + "]");
}

bool RowExtract::SetConfig(const std::string& connection_str, std::string& msg) {
  if (connection_str.empty()) return false;
  bool ok = db_.SetConfig(connection_str, msg);
  if (!msg.empty()) Raise(msg);
  return ok;
}

std::string RowExtract::GetJson(std::string& msg) {
  if (sql_.empty()) return {};
  std::string out = select_type_ == "All" ? db_.All(sql_, msg) : db_.Get(sql_, msg);
  if (!msg.empty()) Raise(msg);
  return out;
}

std::string RowExtract::GetFields(std::string& msg) {
  if (sql_.empty()) return {};
  std::string out = db_.GetFields(sql_, msg);
  if (!msg.empty()) Raise(msg);
  return out;
}

}  // namespace velmora::db
