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
  m.AddInt(context_id).AddInt(request_id).AddBool(false).AddInt(error_code).AddString(std::move(error_message));
}

namespace {

// The query starting at argument `at`; none when malformed.
std::optional<RouterQueryMessage> ParseQueryAt(const ProcessMessage& m, size_t at) {
  if (m.GetSize() < at + kQueryMessageArguments || !m.IsInt(at) || !m.IsInt(at + 1) || !m.IsBool(at + 2) ||
      !m.IsInt(at + 3) || !m.IsInt(at + 4) || !m.IsString(at + 5) || !m.IsBool(at + 6)) {
    return std::nullopt;
  }
  RouterQueryMessage q;
  q.frame_id = FrameIdFromHalves(m.GetInt(at), m.GetInt(at + 1));
  q.is_main_frame = m.GetBool(at + 2);
  q.context_id = m.GetInt(at + 3);
  q.request_id = m.GetInt(at + 4);
  q.request = m.GetString(at + 5);
  q.persistent = m.GetBool(at + 6);
  return q;
}

}  // namespace

std::optional<RouterQueryMessage> ParseQueryMessage(const ProcessMessage& m) {
  if (m.GetSize() != kQueryMessageArguments) return std::nullopt;
  return ParseQueryAt(m, 0);
}

std::optional<std::vector<RouterQueryMessage>> ParseQueryMessages(const ProcessMessage& m) {
  if (m.GetSize() == 0 || m.GetSize() % kQueryMessageArguments != 0) return std::nullopt;
  std::vector<RouterQueryMessage> queries;
  queries.reserve(m.GetSize() / kQueryMessageArguments);
  for (size_t at = 0; at < m.GetSize(); at += kQueryMessageArguments) {
    auto q = ParseQueryAt(m, at);
    if (!q) return std::nullopt;
    queries.push_back(std::move(*q));
  }
  return queries;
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
