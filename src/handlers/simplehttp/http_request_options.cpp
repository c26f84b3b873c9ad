#include "handlers/simplehttp/http_request_options.h"

#include <strings.h>

#include <stdexcept>

namespace velmora {
namespace {

std::string Member(const Json& options, const char* name) {
  if (!options.is_object()) return {};
  const auto it = options.find(name);
  return it == options.end() ? std::string() : JsonAsText(&*it);
}

bool IsDefaultPort(const std::string& protocol, const std::string& port) {
  return (strcasecmp(protocol.c_str(), "http") == 0 && port == "80") ||
         (strcasecmp(protocol.c_str(), "https") == 0 && port == "443") ||
         (strcasecmp(protocol.c_str(), "ftp") == 0 && port == "21");
}

bool IsBlankOrControl(unsigned char c) { return c <= ' ' || c == 0x7F; }

}  // namespace

std::string BuildRequestUrl(const Json& options) {
  std::string url = Member(options, "url");
  if (!url.empty()) return url;
  const std::string protocol = Member(options, "protocol");
  const std::string host = Member(options, "host");
  if (protocol.empty() || host.empty()) {
    throw std::invalid_argument("request url missing: give \"url\", or \"protocol\" and \"host\"");
  }
  const std::string port = Member(options, "port");
  url = protocol + "://" + host;
  if (!port.empty() && !IsDefaultPort(protocol, port)) url += ":" + port;
  url += Member(options, "path");
  const std::string params = Member(options, "params");
  if (!params.empty()) url += "?" + params;
  return url;
}

std::vector<std::string> SplitFormLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t p = 0;
  const size_t n = text.size();
  auto blank = [&](size_t i) { return static_cast<unsigned char>(text[i]) <= ' '; };
  while (p < n && blank(p)) ++p;
  while (p < n) {
    std::string item;
    if (text[p] == '"') {
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          if (p + 1 < n && text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      const size_t start = p;
      while (p < n && !blank(p) && text[p] != '&') ++p;
      item.assign(text.substr(start, p - start));
    }
    lines.push_back(std::move(item));
    while (p < n && blank(p)) ++p;
    if (p < n && text[p] == '&') {
      if (p + 1 == n) lines.emplace_back();  // a trailing "&" ends with an empty line
      ++p;
      while (p < n && blank(p)) ++p;
    }
  }
  return lines;
}

void ApplyRequestOptions(const Json& options, http::SimpleHttpControl::HttpTask& task) {
  task.request.url = BuildRequestUrl(options);
  if (options.contains("connectTimeout")) {
    task.connect_timeout = SaturatingInt(JsonPathInt(options, "connectTimeout"));
  }
  if (options.contains("readTimeout")) {
    task.read_timeout = SaturatingInt(JsonPathInt(options, "readTimeout"));
  }
  const auto headers = options.find("headers");
  if (headers != options.end() && headers->is_object()) {
    for (const auto& [name, value] : headers->items()) {
      std::string text = JsonAsText(&value);
      if (!http::HttpRequest::IsHeaderText(name))
        throw std::invalid_argument("a header name holds CR, LF or NUL");
      if (!http::HttpRequest::IsHeaderText(text))
        throw std::invalid_argument("the value of header \"" + name + "\" holds CR, LF or NUL");
      if (!task.request.SetField(name, text)) task.request.AddCustomHeader(name, std::move(text));
    }
  }
  const auto json_data = options.find("jsonData");
  if (json_data != options.end()) {
    if (json_data->is_object()) {
      for (const auto& [name, value] : json_data->items())
        task.data.push_back(name + "=" + JsonAsText(&value));
    }
  } else if (task.request.ContentType() != "application/json") {
    task.data = SplitFormLines(Member(options, "data"));
  } else {
    task.string_data = Member(options, "data");
  }
}

Json HttpAnswerObject(int status_code, const std::vector<std::string>& header_lines,
                      const std::string& data) {
  Json answer = Json::object();
  answer["statusCode"] = status_code;
  if (!header_lines.empty()) {
    Json headers = Json::object();
    for (const std::string& line : header_lines) {
      const size_t colon = line.find(':');
      const std::string name = line.substr(0, colon);
      std::string_view value;
      if (colon != std::string::npos) value = std::string_view(line).substr(colon + 1);
      while (!value.empty() && IsBlankOrControl(static_cast<unsigned char>(value.front())))
        value.remove_prefix(1);
      while (!value.empty() && IsBlankOrControl(static_cast<unsigned char>(value.back())))
        value.remove_suffix(1);
      if (name == "Set-Cookie") {
        Json& cookies = headers["Set-Cookie"];
        if (!cookies.is_array()) cookies = Json::array();
        cookies.push_back(std::string(value));
      } else {
        headers[name] = std::string(value);
      }
    }
    answer["headers"] = std::move(headers);
  }
  answer["data"] = data;
  return answer;
}

}  // namespace velmora
