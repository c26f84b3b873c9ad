#include "handlers/db/cursor_jobs.h"

#include "jobs/status_answer.h"

#include <cmath>

namespace velmora {

std::string DbCursorJob::CursorId() const {
  if (!data_ || !data_->is_object()) return {};
  const Json* id = JsonPath(*data_, "cursor");
  return id && id->is_string() ? id->get<std::string>() : std::string();
}

void DbOpenJob::Execute() {
  if (!data_) {
    CallBack()->Failure(kRouteFailureCode, "The request has no data");
    return;
  }
  const std::string sql = SqlOrAnswerWhatIsMissing();
  if (sql.empty()) return;
  auto session = std::make_unique<db::DbSession>(JobSettings());
  session->PreferStreaming();
  session->SetStopSignal(JobStopSignal());
  db::RowExtract extract(*session);
  if (!ConnectOrAnswer(extract)) return;
  extract.SetSQL(sql, "All");
  auto result = extract.OpenCursor();
  if (!result.IsOk()) {
    if (!IsCanceled()) AnswerFailure(CallBack(), result.GetStatus());
    return;
  }
  auto cursor = std::make_unique<db::DbCursor>(std::move(session), std::move(result).Value(), sql);
  if (IsCanceled()) return;  // nobody waits for the cursor: it closes here
  std::string answer = "{\"cursor\":";
  const std::string columns = cursor->FieldsJson();
  JsonWriteString(answer, cursors_->Add(owner_, std::move(cursor)));
  answer += ",\"columns\":";
  answer += columns;
  answer += '}';
  CallBack()->Success(std::move(answer));
}

DbFetchJob::~DbFetchJob() {
  if (!executed_ && cursors_) cursors_->Close(CursorId(), owner_);
}

void DbFetchJob::Execute() {
  executed_ = true;
  size_t rows = kCursorDefaultRows;
  if (const Json* n = data_ && data_->is_object() ? JsonPath(*data_, "rows") : nullptr; n && !n->is_null()) {
    const bool whole =
        n->is_number_integer() || (n->is_number_float() && std::trunc(n->get<double>()) == n->get<double>());
    const double v = n->is_number() ? n->get<double>() : 0;
    if (!whole || v < 1 || v > static_cast<double>(kCursorMaxRows)) {
      CallBack()->Failure(kRouteFailureCode, "rows must be a whole number from 1 to 100000");
      return;
    }
    rows = static_cast<size_t>(v);
  }
  const std::string id = CursorId();
  auto loan = cursors_->Lend(id, owner_);
  if (loan.status == CursorRegistry::LendStatus::kUnknown) {
    CallBack()->Failure(kRouteFailureCode, kUnknownCursor);
    return;
  }
  if (loan.status == CursorRegistry::LendStatus::kBusy) {
    CallBack()->Failure(kRouteFailureCode, kCursorBusy);
    return;
  }
  std::string answer = "{\"rows\":[";
  const auto stop = loan.stop;
  // A cancelled fetch may be waiting for the server's next row: the statement is stopped.
  auto interrupt = StopSignal::OnStop(JobStopSignal(), [cursor = loan.cursor.get()] { cursor->Interrupt(); });
  const auto end = loan.cursor->Fetch(rows, answer, [this, &stop] { return IsCanceled() || stop->load(); });
  interrupt.Reset();
  using FetchResult = db::DbCursor::FetchResult;
  const std::string sql = end.IsOk() ? std::string() : loan.cursor->Sql();
  // Back before the answer leaves: the page may ask for the next batch at once.
  // With rows left, the next batch of as many rows is read while this one travels.
  cursors_->Return(id, std::move(loan.cursor), end.IsOk() && end.Value() == FetchResult::kRows, rows);
  if (!end.IsOk()) {
    if (!IsCanceled())
      AnswerFailure(CallBack(),
                    Status::StatementFailed(db::StatementFailureText(sql, end.GetStatus().Message())));
    return;
  }
  switch (end.Value()) {
    case FetchResult::kRows:
    case FetchResult::kDone:
      answer += end.Value() == FetchResult::kDone ? "],\"done\":true}" : "],\"done\":false}";
      CallBack()->Success(std::move(answer));
      break;
    case FetchResult::kStopped:
      if (!IsCanceled()) CallBack()->Failure(kRouteFailureCode, kCursorClosed);
      break;
  }
}

void DbCloseJob::Execute() {
  const std::string id = CursorId();
  if (!id.empty()) cursors_->Close(id, owner_);
  CallBack()->Success("");
}

}  // namespace velmora
