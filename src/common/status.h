// The outcome of an engine call, after LevelDB's Status: ok, or a failure of one kind
// with the text the user reads. Engines return a Status (or a Result<T> when they also
// give a value) and never answer codes; jobs/ turns a failure's kind into the page's
// answer code in one place (AnswerCodeFor in jobs/status_answer.h). Exceptions stay
// inside the parsers that throw them: an engine's entry point catches and returns.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace velmora {

class Status {
 public:
  enum class Kind {
    kOk,
    kInvalidInput,     // the request or the file's content is not what it must be
    kIoError,          // a file, folder or device could not be read or written
    kConnectFailed,    // no connection was made (database, HTTP)
    kStatementFailed,  // a database statement failed; the message names it
    kCanceled,         // the work was stopped on request
  };

  Status() = default;  // ok
  static Status Ok() { return Status(); }
  static Status InvalidInput(std::string message) { return Status(Kind::kInvalidInput, std::move(message)); }
  static Status IoError(std::string message) { return Status(Kind::kIoError, std::move(message)); }
  static Status ConnectFailed(std::string message) {
    return Status(Kind::kConnectFailed, std::move(message));
  }
  static Status StatementFailed(std::string message) {
    return Status(Kind::kStatementFailed, std::move(message));
  }
  static Status Canceled(std::string message = "The query has been canceled") {
    return Status(Kind::kCanceled, std::move(message));
  }

  bool IsOk() const { return kind_ == Kind::kOk; }
  bool IsCanceled() const { return kind_ == Kind::kCanceled; }
  Kind GetKind() const { return kind_; }
  const std::string& Message() const { return message_; }

 private:
  Status(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_ = Kind::kOk;
  std::string message_;
};

// A value or the failure that kept it from being made. Holds exactly one of the two.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}           // NOLINT(google-explicit-constructor)
  Result(Status failure) : status_(std::move(failure)) {  // NOLINT(google-explicit-constructor)
    assert(!status_.IsOk() && "a Result without a value needs a failure");
  }

  bool IsOk() const { return value_.has_value(); }
  const Status& GetStatus() const { return status_; }
  T& Value() & { return *value_; }
  const T& Value() const& { return *value_; }
  T&& Value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace velmora
