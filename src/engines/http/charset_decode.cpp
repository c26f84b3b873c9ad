#include "engines/http/charset_decode.h"

#include <strings.h>

#include <cctype>

#include "common/text_converter.h"
#include "common/utf8.h"

namespace velmora::http {
namespace {

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

std::string CharsetOf(std::string_view content_type) {
  size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    const size_t next = content_type.find(';', pos + 1);
    const std::string_view param = content_type.substr(
        pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1);
    const size_t eq = param.find('=');
    if (eq != std::string_view::npos && strcasecmp(Trim(param.substr(0, eq)).c_str(), "charset") == 0) {
      std::string value = Trim(param.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return value;
    }
    pos = next;
  }
  return {};
}

std::string DecodeBody(std::string_view body, std::string_view charset) {
  const std::string cs(charset);
  if (cs.empty() || strcasecmp(cs.c_str(), "utf-8") == 0 || strcasecmp(cs.c_str(), "utf8") == 0) {
    return RepairUtf8(body);
  }
  const TextConverter converter("UTF-8", cs.c_str());
  if (!converter.IsOpen()) return RepairUtf8(body);
  std::string out;
  out.reserve(body.size() * 2);
  // An undecodable or truncated sequence is marked, and decoding goes on with the next byte.
  converter.AppendReplacing(out, body, TextConverter::CutEnd::kSkipByte);
  return out;
}

}  // namespace velmora::http
