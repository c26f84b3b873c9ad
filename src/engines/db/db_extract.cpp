#include "engines/db/db_extract.h"

namespace velmora::db {

void TExtract::Raise(const std::string& msg) const {
  throw EDBException(1001, "sql:[" + FSQL + "]\r\nmsg:[" + msg + "]");
}

bool TExtract::SetConfig(const std::string& ConnectionStr, std::string& msg) {
  if (ConnectionStr.empty()) return false;
  bool ok = FDb.SetConfig(ConnectionStr, msg);
  if (!msg.empty()) Raise(msg);
  return ok;
}

std::string TExtract::GetJson(std::string& msg) {
  if (FSQL.empty()) return {};
  std::string out = FSelectType == "All" ? FDb.All(FSQL, msg) : FDb.Get(FSQL, msg);
  if (!msg.empty()) Raise(msg);
  return out;
}

std::string TExtract::GetFields(std::string& msg) {
  if (FSQL.empty()) return {};
  std::string out = FDb.GetFields(FSQL, msg);
  if (!msg.empty()) Raise(msg);
  return out;
}

}  // namespace velmora::db
