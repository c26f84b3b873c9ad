#include "engines/db/row_extract.h"

#include <utility>

namespace velmora::db {

std::string StatementFailureText(const std::string& sql, const std::string& msg) {
  return "sql:[" + sql + "]\r\nmsg:[" + msg + "]";
}

Status RowExtract::Checked(const Status& status) const {
  if (status.IsOk()) return status;
  if (status.Message().empty()) return Status::ConnectFailed("");
  std::string text = StatementFailureText(sql_, status.Message());
  return status.IsCanceled() ? Status::Canceled(std::move(text)) : Status::StatementFailed(std::move(text));
}

Status RowExtract::SetConfig(const std::string& connection_str) {
  if (connection_str.empty()) return Status::ConnectFailed("");
  ConnectionParams params;
  if (Status parsed = params.Parse(connection_str); !parsed.IsOk()) return Checked(parsed);
  return Checked(db_.SetConfig(std::move(params)));
}

Status RowExtract::Connect(const Json& description) {
  ConnectionParams params;
  if (Status parsed = params.FromJson(description); !parsed.IsOk()) return Checked(parsed);
  return Checked(db_.SetConfig(std::move(params)));
}

Result<std::string> RowExtract::GetJson() {
  if (sql_.empty()) return std::string();
  Result<std::string> rows = select_type_ == "All" ? db_.All(sql_) : db_.Get(sql_);
  if (!rows.IsOk()) return Checked(rows.GetStatus());
  return rows;
}

Result<std::string> RowExtract::GetFields() {
  if (sql_.empty()) return std::string();
  Result<std::string> fields = db_.GetFields(sql_);
  if (!fields.IsOk()) return Checked(fields.GetStatus());
  return fields;
}

Result<std::unique_ptr<ResultCursor>> RowExtract::OpenCursor() {
  auto cursor = db_.OpenCursor(sql_);
  if (!cursor.IsOk()) return Checked(cursor.GetStatus());
  return cursor;
}

}  // namespace velmora::db
