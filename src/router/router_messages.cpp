#include "router/router_messages.h"

#include <utility>

namespace velmora {

ProcessMessage BuildQueryMessage(const std::string& name, const RouterQueryMessage& q) {
  ProcessMessage m(name);
  AddQuery(m, q);
  return m;
}

void AddQuery(ProcessMessage& m, const RouterQueryMessage& q) {
  m.AddInt(FrameIdLow(q.frame_id))
      .AddInt(FrameIdHigh(q.frame_id))
      .AddBool(q.is_main_frame)
      .AddInt(q.context_id)
      .AddInt(q.request_id)
      .AddString(q.request)
      .AddBool(q.persistent);
}

ProcessMessage BuildCancelMessage(const std::string& name, const RouterCancelMessage& c) {
  ProcessMessage m(name);
  m.AddInt(c.context_id).AddInt(c.request_id);
  return m;
}

ProcessMessage BuildQueryFileMessage(const std::string& name, const RouterQueryMessage& q, UniqueFd file) {
  ProcessMessage m(name);
  m.AddInt(FrameIdLow(q.frame_id))
      .AddInt(FrameIdHigh(q.frame_id))
      .AddBool(q.is_main_frame)
      .AddInt(q.context_id)
      .AddInt(q.request_id)
      .AddString(std::u16string())
      .AddBool(q.persistent);
  m.AttachFile(std::move(file));
  return m;
}

ProcessMessage BuildSuccessAnswer(const std::string& name, int32_t context_id, int32_t request_id,
                                  std::u16string response) {
  ProcessMessage m(name);
  AddSuccessAnswer(m, context_id, request_id, std::move(response));
  return m;
}

ProcessMessage BuildFailureAnswer(const std::string& name, int32_t context_id, int32_t request_id,
                                  int32_t error_code, std::u16string error_message) {
  ProcessMessage m(name);
  AddFailureAnswer(m, context_id, request_id, error_code, std::move(error_message));
  return m;
}

void AddSuccessAnswer(ProcessMessage& m, int32_t context_id, int32_t request_id, std::u16string response) {
  m.AddInt(context_id).AddInt(request_id).AddBool(true).AddString(std::move(response));
}

void AddFailureAnswer(ProcessMessage& m, int32_t context_id, int32_t request_id, int32_t error_code,
                      std::u16string error_message) {
  m.AddInt(context_id)
      .AddInt(request_id)
      .AddBool(false)
      .AddInt(error_code)
      .AddString(std::move(error_message));
}

namespace {

// Whether a well-formed query starts at argument `at`.
bool IsQueryAt(const ProcessMessage& m, size_t at) {
  return m.GetSize() >= at + kQueryMessageArguments && m.IsInt(at) && m.IsInt(at + 1) && m.IsBool(at + 2) &&
         m.IsInt(at + 3) && m.IsInt(at + 4) && m.IsString(at + 5) && m.IsBool(at + 6);
}

// The query starting at argument `at` (IsQueryAt), with its request text given.
RouterQueryMessage QueryAt(const ProcessMessage& m, size_t at, std::u16string request) {
  RouterQueryMessage q;
  q.frame_id = FrameIdFromHalves(m.GetInt(at), m.GetInt(at + 1));
  q.is_main_frame = m.GetBool(at + 2);
  q.context_id = m.GetInt(at + 3);
  q.request_id = m.GetInt(at + 4);
  q.request = std::move(request);
  q.persistent = m.GetBool(at + 6);
  return q;
}

bool IsQueriesMessage(const ProcessMessage& m) {
  if (m.GetSize() == 0 || m.GetSize() % kQueryMessageArguments != 0) return false;
  for (size_t at = 0; at < m.GetSize(); at += kQueryMessageArguments) {
    if (!IsQueryAt(m, at)) return false;
  }
  return true;
}

}  // namespace

std::optional<RouterQueryMessage> ParseQueryMessage(const ProcessMessage& m) {
  if (m.GetSize() != kQueryMessageArguments || !IsQueryAt(m, 0)) return std::nullopt;
  return QueryAt(m, 0, m.GetString(5));
}

std::optional<std::vector<RouterQueryMessage>> ParseQueryMessages(const ProcessMessage& m) {
  if (!IsQueriesMessage(m)) return std::nullopt;
  std::vector<RouterQueryMessage> queries;
  queries.reserve(m.GetSize() / kQueryMessageArguments);
  for (size_t at = 0; at < m.GetSize(); at += kQueryMessageArguments)
    queries.push_back(QueryAt(m, at, m.GetString(at + 5)));
  return queries;
}

std::optional<std::vector<RouterQueryMessage>> ParseQueryMessages(ProcessMessage&& m) {
  if (!IsQueriesMessage(m)) return std::nullopt;
  std::vector<RouterQueryMessage> queries;
  queries.reserve(m.GetSize() / kQueryMessageArguments);
  for (size_t at = 0; at < m.GetSize(); at += kQueryMessageArguments)
    queries.push_back(QueryAt(m, at, m.TakeString(at + 5)));
  return queries;
}

std::optional<RouterQueryMessage> ParseQueryFileMessage(const ProcessMessage& m) {
  if (m.GetSize() != kQueryMessageArguments || !IsQueryAt(m, 0) || !m.GetString(5).empty() || m.File() < 0)
    return std::nullopt;
  return QueryAt(m, 0, std::u16string());
}

std::optional<RouterCancelMessage> ParseCancelMessage(const ProcessMessage& m) {
  if (m.GetSize() != 2 || !m.IsInt(0) || !m.IsInt(1)) return std::nullopt;
  return RouterCancelMessage{m.GetInt(0), m.GetInt(1)};
}

namespace {

// The answer starting at argument `at`, which is moved past it; none when malformed.
std::optional<RouterAnswerMessage> ParseAnswerAt(const ProcessMessage& m, size_t& at) {
  if (!m.IsInt(at) || !m.IsInt(at + 1) || !m.IsBool(at + 2)) return std::nullopt;
  RouterAnswerMessage a;
  a.context_id = m.GetInt(at);
  a.request_id = m.GetInt(at + 1);
  a.success = m.GetBool(at + 2);
  if (a.success) {
    if (!m.IsString(at + 3)) return std::nullopt;
    a.response = m.GetString(at + 3);
    at += 4;
  } else {
    if (!m.IsInt(at + 3) || !m.IsString(at + 4)) return std::nullopt;
    a.error_code = m.GetInt(at + 3);
    a.error_message = m.GetString(at + 4);
    at += 5;
  }
  return a;
}

}  // namespace

std::optional<RouterAnswerMessage> ParseAnswerMessage(const ProcessMessage& m) {
  size_t at = 0;
  auto a = ParseAnswerAt(m, at);
  if (!a || at != m.GetSize()) return std::nullopt;
  return a;
}

std::optional<std::vector<RouterAnswerMessage>> ParseAnswerMessages(const ProcessMessage& m) {
  std::vector<RouterAnswerMessage> answers;
  size_t at = 0;
  while (at < m.GetSize()) {
    auto a = ParseAnswerAt(m, at);
    if (!a) return std::nullopt;
    answers.push_back(std::move(*a));
  }
  if (answers.empty()) return std::nullopt;
  return answers;
}

}  // namespace velmora
