// The description of one HTTP request as the engine's client sends it: URL, method,
// the recognised header fields (looked up without regard to letter case) and the
// custom header lines. A plain value owned by its task.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::http {

class HttpRequest {
 public:
  // The canonical spelling of a recognised header field, or empty when `name` is not
  // one of them (custom header lines carry those).
  static std::string_view FieldName(std::string_view name);
  // Text that can stand in a header line: no CR, LF or NUL, which would end the line
  // early and start another of the sender's choosing.
  static bool IsHeaderText(std::string_view text);

  std::string url;
  std::string method = "GET";

  // Sets a recognised field (true) or refuses a name outside the list (false).
  bool SetField(std::string_view name, std::string value);
  // The value of a recognised field, empty when nobody set it.
  const std::string& Field(std::string_view name) const;
  bool HasField(std::string_view name) const;

  const std::string& ContentType() const { return Field("Content-Type"); }
  void SetContentType(std::string value) { SetField("Content-Type", std::move(value)); }
  const std::string& UserAgent() const { return Field("User-Agent"); }
  void SetUserAgent(std::string value) { SetField("User-Agent", std::move(value)); }

  void AddCustomHeader(std::string name, std::string value);

  // Every header line to send, "Name: value": the recognised fields in the table's
  // order, then the custom lines in the order they were added.
  std::vector<std::string> HeaderLines() const;

 private:
  // Recognised fields, indexed like the table in the source; empty = not set.
  std::vector<std::string> fields_ = std::vector<std::string>(kFieldCount);
  std::vector<std::pair<std::string, std::string>> custom_;

 public:
  static constexpr int kFieldCount = 19;
};

}  // namespace velmora::http
