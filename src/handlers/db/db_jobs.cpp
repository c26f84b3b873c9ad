#include "handlers/db/db_jobs.h"

#include "common/json_text.h"
#include "engines/db/db_base.h"
#include "engines/db/db_extract.h"
#include "handlers/files/file_dialog.h"

#include <filesystem>
#include <memory>

namespace velmora {

namespace {

std::string ErrorText(const std::string& sql, const std::string& msg) {
  return "sql:[" + sql + "]\r\nmsg:[" + msg + "]";
}

}  // namespace

std::string TJsDbJob::ConnectionText() const {
  if (!FData || !FData->is_object()) return {};
  auto it = FData->find("connection");
  if (it == FData->end() || it->is_null()) return {};
  // A string member holding the description's JSON text works as well as the object.
  if (it->is_string()) return it->get<std::string>();
  return JsonWrite(*it, JsonEscape::Utf8);
}

std::string TJsDbJob::Sql() const {
  if (!FData || !FData->is_object()) return {};
  return JsonAsText(JsonPath(*FData, "sql"));
}

std::string TJsDbJob::SqlOrAnswerWhatIsMissing() {
  const std::string connection = ConnectionText();
  if (connection.empty() || connection == "{}") {
    CallBack()->Failure(kDbConnectFailedCode, "The request has no connection description");
    return {};
  }
  std::string sql = Sql();
  if (sql.empty()) CallBack()->Failure(kDbErrorCode, ErrorText("", "The request has no sql statement"));
  return sql;
}

void TJsDbJob::AnswerRows(const char* select_type) {
  if (!FData) {
    CallBack()->Success("");
    return;
  }
  const std::string sql = SqlOrAnswerWhatIsMissing();
  if (sql.empty()) return;
  db::TDBBase base(JobSettings());
  base.SetStopSignal(StopSignal());
  db::TExtract extract(base);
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
  } catch (const db::EDBException& e) {
    // An interrupted statement fails; the cancelled query gets no answer.
    if (!IsCanceled()) CallBack()->Failure(e.Code(), e.what());
  }
}

void TJsDbTest::Execute() {
  const std::string connection = ConnectionText();
  if (connection.empty()) {
    CallBack()->Failure(kDbConnectFailedCode, kDbConnectFailedText);
    return;
  }
  db::TDBBase base(JobSettings());
  db::TExtract extract(base);
  try {
    std::string msg;
    if (extract.SetConfig(connection, msg) && extract.TestConnection(msg)) {
      CallBack()->Success("");
    } else {
      CallBack()->Failure(kDbConnectFailedCode, kDbConnectFailedText);
    }
  } catch (const db::EDBException& e) {
    CallBack()->Failure(e.Code(), e.what());
  }
}

void TJsDbGet::Execute() { AnswerRows("Get"); }

void TJsDbAll::Execute() { AnswerRows("All"); }

void TJsDbDefine::Execute() {
  if (!FData) {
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
  db::TDBBase base(JobSettings());
  base.SetStopSignal(StopSignal());
  std::string msg;
  if (!base.SetConfig(connection, msg)) {
    if (!IsCanceled()) CallBack()->Failure(kDbConnectFailedCode, msg);
    return;
  }
  db::TExtract extract(base);
  try {
    extract.SetSQL(sql, "Get");
    std::string fields = extract.GetFields(msg);
    if (!IsCanceled()) CallBack()->Success(std::move(fields));
  } catch (const db::EDBException& e) {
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

void TJsDbSelect_File::Execute() {
  FileDialogRequest request;
  request.multiple = true;
  request.filter = FData && FData->is_object() ? JsonAsText(JsonPath(*FData, "filter")) : std::string();
  auto callback = CallBack();
  const bool shown = ShowFileDialog(request, [callback, context = SharedJobSettings()](
                                                std::optional<std::vector<std::string>> files) {
    if (!files) {
      callback->Failure(kDbDialogCancelledCode, "");
      return;
    }
    callback->Success(KingdeeMiniAnswer(*files, context->programDir, context->workRoot));
  });
  if (!shown) callback->Failure(9999, "There is no display to show the file dialog on");
}

}  // namespace velmora
