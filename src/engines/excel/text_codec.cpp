#include "engines/excel/text_codec.h"

#include <cstring>

namespace velmora::excel {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the reference starting at raw[i] == '&'; returns its length, or 0 when it is
// not a reference this decoder knows.
size_t DecodeReference(std::string_view raw, size_t i, std::string& out) {
  size_t semi = raw.find(';', i + 1);
  if (semi == std::string_view::npos || semi - i > 12) return 0;
  std::string_view name = raw.substr(i + 1, semi - i - 1);
  if (name == "amp")
    out += '&';
  else if (name == "lt")
    out += '<';
  else if (name == "gt")
    out += '>';
  else if (name == "quot")
    out += '"';
  else if (name == "apos")
    out += '\'';
  else if (name.size() >= 2 && name[0] == '#') {
    uint32_t cp = 0;
    bool hex = name[1] == 'x' || name[1] == 'X';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return 0;
    for (char c : digits) {
      int v = hex ? HexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
      if (v < 0) return 0;
      cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
    }
    AppendUtf8(out, cp);
  } else {
    return 0;
  }
  return semi - i + 1;
}

void AppendLiteral(std::string& out, const char* p, size_t n, bool attribute) {
  const size_t start = out.size();
  out.append(p, n);
  if (!attribute) return;
  for (size_t i = start; i < out.size(); ++i)
    if (out[i] == '\t' || out[i] == '\n' || out[i] == '\r') out[i] = ' ';
}

void AppendDecoded(std::string& out, std::string_view raw, bool attribute) {
  size_t i = 0;
  while (i < raw.size()) {
    const void* hit = std::memchr(raw.data() + i, '&', raw.size() - i);
    if (!hit) {
      AppendLiteral(out, raw.data() + i, raw.size() - i, attribute);
      return;
    }
    size_t amp = static_cast<size_t>(static_cast<const char*>(hit) - raw.data());
    AppendLiteral(out, raw.data() + i, amp - i, attribute);
    size_t len = DecodeReference(raw, amp, out);
    if (len == 0) {
      out += '&';
      i = amp + 1;
    } else {
      i = amp + len;
    }
  }
}

}  // namespace

void AppendXmlText(std::string& out, std::string_view raw) { AppendDecoded(out, raw, false); }

void AppendXmlAttributeText(std::string& out, std::string_view raw) { AppendDecoded(out, raw, true); }

void DecodeOfficeEscapes(std::string& text) {
  size_t first = text.find("_x");
  if (first == std::string::npos) return;
  std::string out(text, 0, first);
  Utf16ToUtf8 conv(out);
  size_t i = first;
  while (i < text.size()) {
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      int a = HexValue(text[i + 2]), b = HexValue(text[i + 3]), c = HexValue(text[i + 4]),
          d = HexValue(text[i + 5]);
      if ((a | b | c | d) >= 0) {
        conv.Put(static_cast<uint16_t>((a << 12) | (b << 8) | (c << 4) | d));
        i += 7;
        continue;
      }
    }
    conv.Flush();
    out += text[i++];
  }
  conv.Flush();
  text.swap(out);
}

void Utf16ToUtf8::Put(uint16_t u) {
  if (high_) {
    if (u >= 0xDC00 && u <= 0xDFFF) {
      AppendUtf8(out_, 0x10000 + ((static_cast<uint32_t>(high_) - 0xD800) << 10) + (u - 0xDC00u));
      high_ = 0;
      return;
    }
    AppendUtf8(out_, 0xFFFD);
    high_ = 0;
  }
  if (u >= 0xD800 && u <= 0xDBFF) {
    high_ = u;
    return;
  }
  if (u < 0x80) {
    out_ += static_cast<char>(u);
    return;
  }
  AppendUtf8(out_, u);
}

void Utf16ToUtf8::Flush() {
  if (high_) {
    AppendUtf8(out_, 0xFFFD);
    high_ = 0;
  }
}

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

}  // namespace velmora::excel
