#include "handlers/db/db_jobs.h"

#include "common/json_text.h"
#include "engines/db/db_session.h"
#include "handlers/files/file_dialog.h"
#include "jobs/status_answer.h"

#include <filesystem>
#include <memory>

namespace velmora {

const Json* DbJob::ConnectionDescription() const {
  if (!data_ || !data_->is_object()) return nullptr;
  auto it = data_->find("connection");
  return it == data_->end() || it->is_null() ? nullptr : &*it;
}

bool DbJob::ConnectionMissing(bool empty_object_too) const {
  const Json* description = ConnectionDescription();
  if (!description) return true;
  if (description->is_string()) {
    const auto& text = description->get_ref<const std::string&>();
    return text.empty() || (empty_object_too && text == "{}");
  }
  return empty_object_too && description->is_object() && description->empty();
}

std::string DbJob::Sql() const {
  if (!data_ || !data_->is_object()) return {};
  return JsonAsText(JsonPath(*data_, "sql"));
}

std::string DbJob::SqlOrAnswerWhatIsMissing() {
  if (ConnectionMissing(true)) {
    CallBack()->Failure(kConnectFailedCode, "The request has no connection description");
    return {};
  }
  std::string sql = Sql();
  if (sql.empty())
    CallBack()->Failure(kStatementFailedCode,
                        db::StatementFailureText("", "The request has no sql statement"));
  return sql;
}

bool DbJob::ConnectOrAnswer(db::RowExtract& extract) {
  const Status connected = extract.Connect(*ConnectionDescription());
  if (connected.IsOk()) return true;
  if (IsCanceled()) return false;
  // A failure the engine gave no reason for is answered with the fixed text.
  AnswerFailure(CallBack(),
                connected.Message().empty() ? Status::ConnectFailed(kDbConnectFailedText) : connected);
  return false;
}

void DbJob::AnswerRows(const char* select_type) {
  if (!data_) {
    CallBack()->Success("");
    return;
  }
  const std::string sql = SqlOrAnswerWhatIsMissing();
  if (sql.empty()) return;
  db::DbSession session(JobSettings());
  session.SetStopSignal(JobStopSignal());
  db::RowExtract extract(session);
  if (!ConnectOrAnswer(extract)) return;
  extract.SetSQL(sql, select_type);
  // The engine writes compact JSON with the answers' escaping already: no re-parse.
  Result<std::string> rows = extract.GetJson();
  // An interrupted statement fails; the cancelled query gets no answer.
  if (IsCanceled()) return;
  if (!rows.IsOk()) {
    AnswerFailure(CallBack(), rows.GetStatus());
  } else {
    CallBack()->Success(std::move(rows).Value());
  }
}

void DbTestJob::Execute() {
  if (ConnectionMissing(false)) {
    CallBack()->Failure(kConnectFailedCode, kDbConnectFailedText);
    return;
  }
  db::DbSession session(JobSettings());
  db::RowExtract extract(session);
  if (!ConnectOrAnswer(extract)) return;
  if (extract.TestConnection().IsOk()) {
    CallBack()->Success("");
  } else {
    AnswerFailure(CallBack(), Status::ConnectFailed(kDbConnectFailedText));
  }
}

void DbGetJob::Execute() { AnswerRows("Get"); }

void DbAllJob::Execute() { AnswerRows("All"); }

void DbDefineJob::Execute() {
  if (!data_) {
    CallBack()->Success("");
    return;
  }
  if (ConnectionMissing(false)) {
    CallBack()->Failure(kConnectFailedCode, "The request has no connection description");
    return;
  }
  const std::string sql = Sql();
  if (sql.empty()) {
    CallBack()->Failure(kStatementFailedCode,
                        db::StatementFailureText("", "The request has no sql statement"));
    return;
  }
  db::DbSession session(JobSettings());
  session.SetStopSignal(JobStopSignal());
  // This route answers a failed connection 1000 with the engine's own message.
  db::ConnectionParams params;
  const Status parsed = params.FromJson(*ConnectionDescription());
  const Status connected =
      parsed.IsOk() ? session.SetConfig(std::move(params)) : Status::ConnectFailed(parsed.Message());
  if (!connected.IsOk()) {
    if (!IsCanceled()) AnswerFailure(CallBack(), connected);
    return;
  }
  db::RowExtract extract(session);
  extract.SetSQL(sql, "Get");
  Result<std::string> fields = extract.GetFields();
  if (IsCanceled()) return;
  if (!fields.IsOk()) {
    AnswerFailure(CallBack(), fields.GetStatus());
  } else {
    CallBack()->Success(std::move(fields).Value());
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
  const bool shown = ShowFileDialog(
      request, [callback, context = SharedJobSettings()](std::optional<std::vector<std::string>> files) {
        if (!files) {
          callback->Failure(kDialogCancelledCode, "");
          return;
        }
        callback->Success(KingdeeMiniAnswer(*files, context->program_dir, context->work_root));
      });
  if (!shown) callback->Failure(kRouteFailureCode, "There is no display to show the file dialog on");
}

}  // namespace velmora
