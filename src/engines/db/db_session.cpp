#include "engines/db/db_session.h"

#include "engines/db/db_kinds.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace velmora::db {

DbSession::DbSession(DbEngineSettings settings) : settings_(std::move(settings)) {}
DbSession::~DbSession() = default;

Status DbSession::SetConfig(const std::string& connection_str) {
  ConnectionParams params;
  if (Status parsed = params.Parse(connection_str); !parsed.IsOk()) {
    connected_ = false;
    return Status::ConnectFailed(parsed.Message());
  }
  return SetConfig(std::move(params));
}

Status DbSession::SetConfig(ConnectionParams params) {
  // The description already applied and connected: nothing to do.
  if (connected_ && params.Items() == params_.Items()) return Status::Ok();
  params_ = std::move(params);
  params_set_ = true;
  conn_.reset();
  connected_ = false;
  return Connect();
}

Status DbSession::Init() {
  if (connected_) return Status::Ok();
  if (!params_set_) return Status::ConnectFailed("No connection description has been applied");
  return Connect();
}

Status DbSession::Connect() {
  connected_ = false;
  std::string msg;
  const DbKind* kind = FindDbKind(params_, msg);
  if (kind) conn_ = kind->connect(ConnectRequest{params_, settings_, streaming_}, msg);
  connected_ = conn_ != nullptr;
  return connected_ ? Status::Ok() : Status::ConnectFailed(std::move(msg));
}

Result<std::string> DbSession::All(const std::string& sql) { return Rows(sql, 0); }

Result<std::string> DbSession::Get(const std::string& sql) { return Rows(sql, 1); }

StopSignal::Registration DbSession::InterruptOnStop() {
  if (!stop_ || !conn_) return {};
  return StopSignal::OnStop(stop_, [conn = conn_.get()] { conn->Interrupt(); });
}

namespace {

// A statement that failed: the driver's text, or a plain one when it gave none.
Status StatementFailed(std::string msg) {
  return Status::StatementFailed(msg.empty() ? "The statement failed" : std::move(msg));
}

}  // namespace

Result<std::string> DbSession::Rows(const std::string& sql, size_t max_rows) {
  if (Status connected = Init(); !connected.IsOk()) return connected;
  const auto interrupt = InterruptOnStop();
  std::string msg;
  // One row more than answered: the read that finds the end finds an error sent there.
  auto cursor = conn_->Open(sql, max_rows == 0 ? 0 : max_rows + 1, msg);
  if (!cursor) return StatementFailed(std::move(msg));
  std::string out;
  if (Status read = DataSetToJson(*cursor, max_rows, out); !read.IsOk()) return read;
  return out;
}

Result<std::unique_ptr<ResultCursor>> DbSession::OpenCursor(const std::string& sql) {
  if (Status connected = Init(); !connected.IsOk()) return connected;
  // Only while the statement starts: reading the cursor later is stopped by its reader.
  const auto interrupt = InterruptOnStop();
  std::string msg;
  auto cursor = conn_->Open(sql, 0, msg);
  if (!cursor) return StatementFailed(std::move(msg));
  return cursor;
}

Result<std::string> DbSession::GetFields(const std::string& sql) {
  if (Status connected = Init(); !connected.IsOk()) return connected;
  // The statement's own description of its result: no row is read.
  const auto interrupt = InterruptOnStop();
  std::string msg;
  auto fields = conn_->Describe(sql, msg);
  if (!fields) return StatementFailed(std::move(msg));
  return FieldsJson(*fields);
}

std::string DbSession::FieldsJson(const std::vector<FieldDef>& fields) {
  std::string out = "[";
  bool first = true;
  for (const FieldDef& f : fields) {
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

void DbSession::AppendRow(std::string& out, ResultCursor& cursor) {
  const auto& fields = cursor.Fields();
  out += '[';
  for (size_t c = 0; c < fields.size(); ++c) {
    if (c) out += ',';
    AppendFieldValue(out, fields[c].kind, cursor.Cell(c));
  }
  out += ']';
}

namespace {

// Makes room for the rest of the answer when the driver said how many rows come: the
// rows still to come at the average length so far. Grows only when that nearly
// fills the room there is, and then by a quarter more than the projection, so a row
// average that creeps up rarely costs a second move of the text. Room reserved and
// never written costs address space, not memory.
void ReserveForRest(std::string& out, size_t rows_done, int64_t rows_expected) {
  if (rows_done == 0 || rows_expected <= 0 || static_cast<uint64_t>(rows_expected) <= rows_done) return;
  const double rest = static_cast<double>(static_cast<uint64_t>(rows_expected) - rows_done);
  const double average = static_cast<double>(out.size()) / static_cast<double>(rows_done);
  const double need = static_cast<double>(out.size()) + rest * average + 16;
  if (need + need / 16 <= static_cast<double>(out.capacity())) return;
  const double want = need + need / 4 + 64 * 1024;
  if (want >= static_cast<double>(out.max_size())) return;
  try {
    out.reserve(static_cast<size_t>(want));
  } catch (const std::bad_alloc&) {
    // A count far beyond what arrives: the text grows as it goes instead.
  }
}

}  // namespace

Status DbSession::DataSetToJson(ResultCursor& cursor, size_t max_rows, std::string& out) const {
  const int64_t expected = cursor.ExpectedRows();
  out.clear();
  out += '[';
  size_t rows = 0;
  size_t longest = 0;
  std::string msg;
  while (cursor.Next(msg)) {
    if (max_rows != 0 && rows == max_rows) break;  // the row read ahead is not answered
    if (StopRequested(stop_)) {
      out = std::string();
      return Status::Canceled("The statement was cancelled");
    }
    const size_t start = out.size();
    if (rows != 0) out += ',';
    AppendRow(out, cursor);
    ++rows;
    longest = std::max(longest, out.size() - start);
    // Re-projected at every power of two and whenever the room gets short: early
    // projections move little text, later ones see the true row length.
    if (expected > 0 && ((rows & (rows - 1)) == 0 || out.capacity() - out.size() < 2 * longest))
      ReserveForRest(out, rows, expected);
  }
  if (!msg.empty()) {
    out = std::string();
    return Status::StatementFailed(std::move(msg));
  }
  out += ']';
  return Status::Ok();
}

}  // namespace velmora::db
