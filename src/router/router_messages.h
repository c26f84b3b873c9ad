// The router process messages, the only wire format between the host and the web
// process: query, query file and cancel (page -> host), success and failure answers
// (host -> page).
// Build* make a message; Parse* check the shape (count and types) and read it, giving
// none for a malformed message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "framework/process_message.h"

namespace velmora {

// Query: name = query message name, 7 arguments. One message may carry several queries
// back to back, each laid out so (the web process sends the queries of one delivery's
// callbacks together).
struct RouterQueryMessage {
  int64_t frame_id = 0;        // sent as low (0) and high (1) 32-bit halves
  bool is_main_frame = false;  // 2
  int32_t context_id = 0;      // 3
  int32_t request_id = 0;      // 4
  std::u16string request;      // 5
  bool persistent = false;     // 6
};
inline constexpr size_t kQueryMessageArguments = 7;  // of each query in a query message

// A request's size is its text's length in UTF-8 (the form handlers get it in); larger
// than this, the page refuses to send it and the host drops it.
inline constexpr size_t kMaxRequestBytes = size_t{64} << 20;
// A query message carries at most this many UTF-16 units of request text. A longer
// request travels as UTF-8 in a sealed memory file (request_file.h) attached to a query
// file message: the same 7 arguments with an empty request. Through the message itself
// the host would hold two copies of the text in UTF-16 (the transport's) before reading
// it, four times its size for one-byte characters; from the file it holds it once, as
// the UTF-8 it keeps.
inline constexpr size_t kMaxMessageRequestUnits = size_t{256} << 10;

// Cancel: name = cancel message name, 2 arguments; request id 0 = every request of the context.
struct RouterCancelMessage {
  int32_t context_id = 0;
  int32_t request_id = 0;
};

// Answer: name = query message name; success has 4 arguments (ctx, req, true, response),
// failure 5 (ctx, req, false, code, message). One message may carry several answers back
// to back, each laid out so (the host sends the answers of one UI turn together).
struct RouterAnswerMessage {
  int32_t context_id = 0;
  int32_t request_id = 0;
  bool success = false;
  std::u16string response;       // success only
  int32_t error_code = 0;        // failure only
  std::u16string error_message;  // failure only
};

ProcessMessage BuildQueryMessage(const std::string& name, const RouterQueryMessage& q);
// Appends one more query to a query message.
void AddQuery(ProcessMessage& m, const RouterQueryMessage& q);
ProcessMessage BuildCancelMessage(const std::string& name, const RouterCancelMessage& c);
// q.request is not sent: the text is in file.
ProcessMessage BuildQueryFileMessage(const std::string& name, const RouterQueryMessage& q, UniqueFd file);
ProcessMessage BuildSuccessAnswer(const std::string& name, int32_t context_id, int32_t request_id,
                                  std::u16string response);
ProcessMessage BuildFailureAnswer(const std::string& name, int32_t context_id, int32_t request_id,
                                  int32_t error_code, std::u16string error_message);
// Appends one more answer to an answer message.
void AddSuccessAnswer(ProcessMessage& m, int32_t context_id, int32_t request_id, std::u16string response);
void AddFailureAnswer(ProcessMessage& m, int32_t context_id, int32_t request_id, int32_t error_code,
                      std::u16string error_message);

// The name is not checked here (the caller dispatches on it); only the argument shape.
// A message of exactly one query.
std::optional<RouterQueryMessage> ParseQueryMessage(const ProcessMessage& m);
// Every query of a message, in order (at least one); none when any is malformed. The
// second form moves the request texts out of m instead of copying them.
std::optional<std::vector<RouterQueryMessage>> ParseQueryMessages(const ProcessMessage& m);
std::optional<std::vector<RouterQueryMessage>> ParseQueryMessages(ProcessMessage&& m);
std::optional<RouterCancelMessage> ParseCancelMessage(const ProcessMessage& m);
// The query of a query file message, its request empty (the text is in m.File()).
std::optional<RouterQueryMessage> ParseQueryFileMessage(const ProcessMessage& m);
// A message of exactly one answer.
std::optional<RouterAnswerMessage> ParseAnswerMessage(const ProcessMessage& m);
// Every answer of a message, in order (at least one); none when any is malformed.
std::optional<std::vector<RouterAnswerMessage>> ParseAnswerMessages(const ProcessMessage& m);

// Frame id halves as the query message carries them.
inline int32_t FrameIdLow(int64_t id) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(id) & 0xFFFFFFFFu));
}
inline int32_t FrameIdHigh(int64_t id) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32));
}
inline int64_t FrameIdFromHalves(int32_t low, int32_t high) {
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                              static_cast<uint32_t>(low));
}

}  // namespace velmora
