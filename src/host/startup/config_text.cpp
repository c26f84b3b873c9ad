#include "host/startup/config_text.h"

#include <glib.h>

#include <memory>
#include <stdexcept>

#include "common/utf8.h"
#include "framework/gobject_ptr.h"

namespace velmora {
namespace {

std::string FromUtf16Le(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  auto unit = [&](size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(b[i]) |
                                 (static_cast<unsigned char>(b[i + 1]) << 8));
  };
  size_t n = b.size() / 2;  // a trailing odd byte cannot form a unit and is dropped
  for (size_t k = 0; k < n; ++k) {
    char16_t u = unit(2 * k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < n) {
      char16_t v = unit(2 * (k + 1));
      if (v >= 0xDC00 && v <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
        ++k;
        continue;
      }
    }
    AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
  }
  return out;
}

}  // namespace

std::string DecodeConfigBytes(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE)
    return FromUtf16Le(bytes.substr(2));
  std::string_view body = bytes;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  if (IsValidUtf8(body)) return std::string(body);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) AppendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::optional<std::string> ReadConfigText(const std::string& path) {
  gchar* data = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &data, &size, nullptr)) return std::nullopt;
  const GCharPtr owned(data);
  return DecodeConfigBytes(std::string_view(data, size));
}

std::optional<Json> LoadConfigDocument(const std::string& path) {
  auto text = ReadConfigText(path);
  if (!text) throw std::runtime_error("cannot read " + path);
  return JsonParseLenient(*text);
}

}  // namespace velmora
