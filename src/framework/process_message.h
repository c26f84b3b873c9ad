// A process message: a name plus an argument list of 32-bit integers, booleans and
// strings by index, and at most one file. Strings are UTF-16 code units so that NULs and lone surrogates
// survive the trip between the host and the web process unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/unique_fd.h"

namespace velmora {

// Where a process message goes (or came from).
enum class ProcessId { kBrowser, kRenderer };

using ProcessValue = std::variant<int32_t, bool, std::u16string>;

// A plain value: copied or moved freely; whoever sends it gives it to the transport.
class ProcessMessage {
 public:
  ProcessMessage() = default;
  explicit ProcessMessage(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }

  // The argument list.
  std::vector<ProcessValue>& Arguments() { return args_; }
  const std::vector<ProcessValue>& Arguments() const { return args_; }
  size_t GetSize() const { return args_.size(); }

  // Typed readers: false / none when the index is missing or holds another type.
  bool IsInt(size_t i) const { return i < args_.size() && std::holds_alternative<int32_t>(args_[i]); }
  bool IsBool(size_t i) const { return i < args_.size() && std::holds_alternative<bool>(args_[i]); }
  bool IsString(size_t i) const {
    return i < args_.size() && std::holds_alternative<std::u16string>(args_[i]);
  }
  int32_t GetInt(size_t i) const { return IsInt(i) ? std::get<int32_t>(args_[i]) : 0; }
  bool GetBool(size_t i) const { return IsBool(i) ? std::get<bool>(args_[i]) : false; }
  const std::u16string& GetString(size_t i) const;
  // Moves the string out (empty when i holds none), leaving an empty string: for a large
  // text the receiver keeps, so it is never held twice.
  std::u16string TakeString(size_t i);

  // Appenders, in index order.
  ProcessMessage& AddInt(int32_t v) {
    args_.emplace_back(v);
    return *this;
  }
  ProcessMessage& AddBool(bool v) {
    args_.emplace_back(v);
    return *this;
  }
  ProcessMessage& AddString(std::u16string v) {
    args_.emplace_back(std::move(v));
    return *this;
  }

  // A file that travels with the message (its descriptor is passed, the receiver gets
  // its own); -1 when there is none. Copies of the message share it.
  void AttachFile(UniqueFd file) { file_ = std::make_shared<UniqueFd>(file.Release()); }
  int File() const { return file_ ? file_->get() : -1; }

 private:
  std::string name_;
  std::vector<ProcessValue> args_;
  std::shared_ptr<const UniqueFd> file_;
};

}  // namespace velmora
