#include "handlers/db/cursor_jobs.h"

#include "engines/db/db_extract.h"

#include <cmath>

namespace velmora {

namespace {

std::string ErrorText(const std::string& sql, const std::string& msg) {
  return "sql:[" + sql + "]\r\nmsg:[" + msg + "]";
}

}  // namespace

std::string TJsDbCursorJob::CursorId() const {
  if (!FData || !FData->is_object()) return {};
  const Json* id = JsonPath(*FData, "cursor");
  return id && id->is_string() ? id->get<std::string>() : std::string();
}

void TJsDbOpen::Execute() {
  if (!FData) {
    CallBack()->Failure(kCursorFailureCode, "The request has no data");
    return;
  }
  const std::string sql = SqlOrAnswerWhatIsMissing();
  if (sql.empty()) return;
  auto base = std::make_unique<db::TDBBase>(JobSettings());
  base->PreferStreaming();
  base->SetStopSignal(StopSignal());
  std::string msg;
  try {
    db::TExtract extract(*base);
    if (!extract.SetConfig(ConnectionText(), msg)) {
      CallBack()->Failure(kDbConnectFailedCode, kDbConnectFailedText);
      return;
    }
  } catch (const db::EDBException& e) {
    CallBack()->Failure(e.Code(), e.what());
    return;
  }
  auto result = base->OpenCursor(sql, msg);
  if (!result) {
    CallBack()->Failure(kDbErrorCode, ErrorText(sql, msg));
    return;
  }
  auto cursor = std::make_unique<db::TDbCursor>(std::move(base), std::move(result), sql);
  if (IsCanceled()) return;  // nobody waits for the cursor: it closes here
  std::string answer = "{\"cursor\":";
  const std::string columns = cursor->FieldsJson();
  JsonWriteString(answer, FCursors->Add(FOwner, std::move(cursor)));
  answer += ",\"columns\":";
  answer += columns;
  answer += '}';
  CallBack()->Success(std::move(answer));
}

TJsDbFetch::~TJsDbFetch() {
  if (!executed_ && FCursors) FCursors->Close(CursorId(), FOwner);
}

void TJsDbFetch::Execute() {
  executed_ = true;
  size_t rows = kCursorDefaultRows;
  if (const Json* n = FData && FData->is_object() ? JsonPath(*FData, "rows") : nullptr; n && !n->is_null()) {
    const bool whole = n->is_number_integer() || (n->is_number_float() && std::trunc(n->get<double>()) == n->get<double>());
    const double v = n->is_number() ? n->get<double>() : 0;
    if (!whole || v < 1 || v > static_cast<double>(kCursorMaxRows)) {
      CallBack()->Failure(kCursorFailureCode, "rows must be a whole number from 1 to 100000");
      return;
    }
    rows = static_cast<size_t>(v);
  }
  const std::string id = CursorId();
  auto loan = FCursors->Lend(id, FOwner);
  if (loan.status == TCursorRegistry::TLendStatus::Unknown) {
    CallBack()->Failure(kCursorFailureCode, kUnknownCursor);
    return;
  }
  if (loan.status == TCursorRegistry::TLendStatus::Busy) {
    CallBack()->Failure(kCursorFailureCode, kCursorBusy);
    return;
  }
  std::string answer = "{\"rows\":[";
  std::string msg;
  const auto stop = loan.stop;
  // A cancelled fetch may be waiting for the server's next row: the statement is stopped.
  auto interrupt = TStopSignal::OnStop(StopSignal(), [cursor = loan.cursor.get()] { cursor->Interrupt(); });
  const auto end = loan.cursor->Fetch(rows, answer, msg, [this, &stop] { return IsCanceled() || stop->load(); });
  interrupt.Reset();
  using TFetch = db::TDbCursor::TFetch;
  const std::string sql = end == TFetch::Failed ? loan.cursor->Sql() : std::string();
  // Back before the answer leaves: the page may ask for the next batch at once.
  FCursors->Return(id, std::move(loan.cursor), end == TFetch::Rows);
  switch (end) {
    case TFetch::Rows:
    case TFetch::Done:
      answer += end == TFetch::Done ? "],\"done\":true}" : "],\"done\":false}";
      CallBack()->Success(std::move(answer));
      break;
    case TFetch::Failed:
      if (!IsCanceled()) CallBack()->Failure(kDbErrorCode, ErrorText(sql, msg));
      break;
    case TFetch::Stopped:
      if (!IsCanceled()) CallBack()->Failure(kCursorFailureCode, kCursorClosed);
      break;
  }
}

void TJsDbClose::Execute() {
  const std::string id = CursorId();
  if (!id.empty()) FCursors->Close(id, FOwner);
  CallBack()->Success("");
}

}  // namespace velmora
