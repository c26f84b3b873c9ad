// UTF-8 encoding, decoding and checking, and UTF-16 conversion for texts that cross the
// process boundary as UTF-16: the one UTF-8 decoder every text path of the project uses.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Appends cp as UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD, so the
// output is always valid UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// One step of decoding at s[i] (i < s.size()): the code point of a strict UTF-8 sequence
// (no overlong forms, no surrogates, nothing past U+10FFFF) and its length; for anything
// else no code point, and length the bytes up to where it went wrong (at least 1: a byte
// that cannot start a sequence, or a lead byte with the continuation bytes read before
// the sequence turned out truncated, overlong or out of range).
struct Utf8Step {
  std::optional<char32_t> code_point;
  size_t length = 1;
};
// Inline: the page module binds texts through it once per character.
inline Utf8Step DecodeUtf8(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  size_t need = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    return {b0, 1};
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07u, min = 0x10000;
  } else {
    return {std::nullopt, 1};  // a stray continuation byte or one that starts nothing
  }
  size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) break;
    cp = (cp << 6) | (byte(i + k) & 0x3Fu);
  }
  if (k <= need || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {std::nullopt, k};
  return {cp, need + 1};
}

// Length of the strict UTF-8 sequence at s[i], or 0 when there is none.
size_t Utf8SequenceLength(std::string_view s, size_t i);

bool IsValidUtf8(std::string_view s);

// s with every byte that starts no valid sequence replaced by U+FFFD.
std::string RepairUtf8(std::string_view s);

// Neither direction fails: a lone surrogate becomes U+FFFD, and so does each step of
// DecodeUtf8 that gives no code point.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
// Appends text as Utf16ToUtf8 would give it. A surrogate pair split between two calls
// becomes two U+FFFD: split texts between pairs.
void AppendUtf16AsUtf8(std::string& out, std::u16string_view text);
// Bytes of Utf16ToUtf8(text), counted without making it (sizes a text before it is
// converted, so the conversion allocates once).
size_t Utf8Length(std::u16string_view text);

}  // namespace velmora
