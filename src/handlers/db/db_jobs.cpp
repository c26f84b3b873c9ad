#include "handlers/db/db_jobs.h"

#include "common/json_text.h"
#include "engines/db/db_session.h"
#include "engines/db/row_extract.h"
#include "handlers/files/file_dialog.h"

#include <filesystem>
#include <memory>

namespace velmora {

namespace {

std::string ErrorText(const std::string& sql, const std::string& msg) {
  return "sql:[" + sql + "]\r\nmsg:[" + msg + "]";
}

}  // namespace

std::string DbJob::ConnectionText() const {
  if (!data_ || !data_->is_object()) return {};
  auto it = data_->find("connection");
  if (it == data_->end() || it->is_null()) return {};
  // A string member holding the description's JSON text works as well as the object.
  if (it->is_string()) return it->get<std::string>();
  return JsonWrite(*it, JsonEscape::kUtf8);
}

std::string DbJob::Sql() const {
  if (!data_ || !data_->is_object()) return {};
  return JsonAsText(JsonPath(*data_, "sql"));
}

std::string DbJob::SqlOrAnswerWhatIsMissing() {
  const std::string connection = ConnectionText();
  if (connection.empty() || connection == "{}") {
    CallBack()->Failure(kDbConnectFailedCode, "The request has no connection description");
    return {};
  }
  std::string sql = Sql();
  if (sql.empty()) CallBack()->Failure(kDbErrorCode, ErrorText("", "The request has no sql statement"));
  return sql;
}

void DbJob::AnswerRows(const char* select_type) {
  if (!data_) {
    CallBack()->Success("");
    return;
  }
  const std::string sql = SqlOrAnswerWhatIsMissing();
  if (sql.empty()) return;
  db::DbSession base(JobSettings());
  base.SetStopSignal(JobStopSignal());
  db::RowExtract extract(base);
  try {
    std::string msg;
    if (!extract.SetConfig(ConnectionText(), msg)) {
      if (!IsCanceled()) CallBack()->Failure(kDbConnectFailedCode, kDbConnectFailedText);
      return;
    }
    extract.SetSQL(sql, select_type);
    // The engine writes compact JSON with the answers' escaping already: no re-parse.
    std::string rows = extract.GetJson(msg);
    if (!IsCanceled()) CallBack()->Success(std::move(rows));
  } catch (const db::DbError& e) {
    // An interrupted statement fails; the cancelled query gets no answer.
    if (!IsCanceled()) CallBack()->Failure(e.Code(), e.what());
  }
}

void DbTestJob::Execute() {
  const std::string connection = ConnectionText();
  if (connection.empty()) {
    CallBack()->Failure(kDbConnectFailedCode, kDbConnectFailedText);
    return;
  }
  db::DbSession base(JobSettings());
  db::RowExtract extract(base);
  try {
    std::string msg;
    if (extract.SetConfig(connection, msg) && extract.TestConnection(msg)) {
      CallBack()->Success("");
    } else {
      CallBack()->Failure(kDbConnectFailedCode, kDbConnectFailedText);
    }
  } catch (const db::DbError& e) {
    CallBack()->Failure(e.Code(), e.what());
  }
}

void DbGetJob::Execute() { AnswerRows("Get"); }

void DbAllJob::Execute() { AnswerRows("All"); }

void DbDefineJob::Execute() {
  if (!data_) {
    CallBack()->Success("");
    return;
  }
  const std::string connection = ConnectionText();
  if (connection.empty()) {
    CallBack()->Failure(kDbConnectFailedCode, "The request has no connection description");
    return;
  }
  const std::string sql = Sql();
  if (sql.empty()) {
    CallBack()->Failure(kDbErrorCode, ErrorText("", "The request has no sql statement"));
    return;
  }
  db::DbSession base(JobSettings());
  base.SetStopSignal(JobStopSignal());
  std::string msg;
  if (!base.SetConfig(connection, msg)) {
    if (!IsCanceled()) CallBack()->Failure(kDbConnectFailedCode, msg);
    return;
  }
  db::RowExtract extract(base);
  try {
    extract.SetSQL(sql, "Get");
    std::string fields = extract.GetFields(msg);
    if (!IsCanceled()) CallBack()->Success(std::move(fields));
  } catch (const db::DbError& e) {
    if (!IsCanceled()) CallBack()->Failure(e.Code(), e.what());
  }
}

std::string KingdeeMiniAnswer(const std::vector<std::string>& files, const std::string& program_dir,
                              const std::string& work_root) {
  namespace fs = std::filesystem;
  const fs::path target = fs::path(work_root) / "KingdeeMini";
  std::error_code ec;
  fs::create_directories(target, ec);
  const fs::path system_db = target / "System.mda";
  if (!fs::exists(system_db, ec)) {
    // A failed copy is not an error: the answer names the file all the same.
    fs::copy_file(fs::path(program_dir) / "engine" / "KingdeeMini" / "System.mda", system_db, ec);
  }
  Json answer = Json::object();
  Json list = Json::array();
  for (const auto& f : files) list.push_back(Json{{"db", f}, {"file", fs::path(f).filename().string()}});
  answer["Files"] = std::move(list);
  answer["Count"] = files.size();
  answer["SystemDB"] = system_db.string();
  return JsonWrite(answer);
}

void DbSelectFileJob::Execute() {
  FileDialogRequest request;
  request.multiple = true;
  request.filter = data_ && data_->is_object() ? JsonAsText(JsonPath(*data_, "filter")) : std::string();
  auto callback = CallBack();
  const bool shown = ShowFileDialog(request, [callback, context = SharedJobSettings()](
                                                std::optional<std::vector<std::string>> files) {
    if (!files) {
      callback->Failure(kDbDialogCancelledCode, "");
      return;
    }
    callback->Success(KingdeeMiniAnswer(*files, context->program_dir, context->work_root));
  });
  if (!shown) callback->Failure(9999, "There is no display to show the file dialog on");
}

}  // namespace velmora
