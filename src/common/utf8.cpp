#include "common/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velmora {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

size_t Utf8SequenceLength(std::string_view s, size_t i) {
  const Utf8Step step = DecodeUtf8(s, i);
  return step.code_point ? step.length : 0;
}

namespace {

// Where the first byte that starts no strict sequence stands, at or after from; npos
// when there is none.
size_t InvalidUtf8At(std::string_view s, size_t from) {
  for (size_t i = from; i < s.size();) {
    const size_t n = Utf8SequenceLength(s, i);
    if (n == 0) return i;
    i += n;
  }
  return std::string_view::npos;
}

}  // namespace

bool IsValidUtf8(std::string_view s) { return InvalidUtf8At(s, 0) == std::string_view::npos; }

std::string RepairUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t bad = InvalidUtf8At(s, i);
    out.append(s.substr(i, bad == std::string_view::npos ? std::string_view::npos : bad - i));
    if (bad == std::string_view::npos) break;
    out += "\xEF\xBF\xBD";
    i = bad + 1;
  }
  return out;
}

namespace {

bool IsPairAt(std::u16string_view text, size_t i) {
  return text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
         text[i + 1] <= 0xDFFF;
}

}  // namespace

size_t Utf8Length(std::u16string_view text) {
  size_t bytes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u < 0x80) {
      bytes += 1;
    } else if (u < 0x800) {
      bytes += 2;
    } else if (IsPairAt(text, i)) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;  // a lone surrogate too: U+FFFD
    }
  }
  return bytes;
}

void AppendUtf16AsUtf8(std::string& out, std::u16string_view text) {
  // Sized once for a whole text; appends to a growing text keep the geometric growth.
  const size_t needed = out.size() + Utf8Length(text);
  if (needed > out.capacity()) out.reserve(out.empty() ? needed : std::max(needed, 2 * out.capacity()));
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (IsPairAt(text, i)) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      ++i;
    }
    AppendUtf8(out, cp);  // a lone surrogate becomes U+FFFD there
  }
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  AppendUtf16AsUtf8(out, text);
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  // Never more units than bytes: written in place, then cut to length. Answers are
  // mostly ASCII, taken eight bytes at a time.
  std::u16string out(text.size(), u'\0');
  char16_t* w = out.data();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, s + i, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        for (int k = 0; k < 8; ++k) w[k] = s[i + k];
        w += 8;
        i += 8;
        continue;
      }
    }
    if (s[i] < 0x80) {
      *w++ = s[i++];
      continue;
    }
    const Utf8Step step = DecodeUtf8(text, i);
    i += step.length;
    const char32_t cp = step.code_point.value_or(0xFFFD);
    if (cp >= 0x10000) {
      *w++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      *w++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      *w++ = static_cast<char16_t>(cp);
    }
  }
  out.resize(static_cast<size_t>(w - out.data()));
  return out;
}

}  // namespace velmora
