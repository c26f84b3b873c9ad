#include "engines/http/http_request.h"

#include <strings.h>
#include <array>

namespace velmora::http {
namespace {

constexpr std::array<std::string_view, HttpRequest::kFieldCount> kFields = {"Accept",
                                                                            "Accept-Charset",
                                                                            "Accept-Encoding",
                                                                            "Accept-Language",
                                                                            "Host",
                                                                            "From",
                                                                            "Referer",
                                                                            "User-Agent",
                                                                            "X-HTTP-Method-Override",
                                                                            "Cache-control",
                                                                            "Connection",
                                                                            "Content-Version",
                                                                            "Content-Disposition",
                                                                            "Content-Encoding",
                                                                            "Content-Language",
                                                                            "Content-Type",
                                                                            "ETag",
                                                                            "Pragma",
                                                                            "Transfer-Encoding"};

int FieldIndex(std::string_view name) {
  for (size_t i = 0; i < kFields.size(); ++i) {
    if (kFields[i].size() == name.size() && strncasecmp(kFields[i].data(), name.data(), name.size()) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

const std::string kEmpty;

}  // namespace

std::string_view HttpRequest::FieldName(std::string_view name) {
  const int i = FieldIndex(name);
  return i < 0 ? std::string_view() : kFields[static_cast<size_t>(i)];
}

bool HttpRequest::IsHeaderText(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool HttpRequest::SetField(std::string_view name, std::string value) {
  const int i = FieldIndex(name);
  if (i < 0) return false;
  fields_[static_cast<size_t>(i)] = std::move(value);
  return true;
}

const std::string& HttpRequest::Field(std::string_view name) const {
  const int i = FieldIndex(name);
  return i < 0 ? kEmpty : fields_[static_cast<size_t>(i)];
}

bool HttpRequest::HasField(std::string_view name) const { return !Field(name).empty(); }

void HttpRequest::AddCustomHeader(std::string name, std::string value) {
  custom_.emplace_back(std::move(name), std::move(value));
}

std::vector<std::string> HttpRequest::HeaderLines() const {
  std::vector<std::string> lines;
  for (size_t i = 0; i < kFields.size(); ++i) {
    if (!fields_[i].empty()) lines.push_back(std::string(kFields[i]) + ": " + fields_[i]);
  }
  for (const auto& [name, value] : custom_) lines.push_back(name + ": " + value);
  return lines;
}

}  // namespace velmora::http
