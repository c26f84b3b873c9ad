#include "engines/excel/xml_input.h"

#include <algorithm>
#include <cstring>

#include "engines/excel/text_codec.h"

namespace velmora::excel {

namespace {

constexpr size_t kRawChunk = 1 << 16;

}  // namespace

void XmlInput::Detect() {
  // Four bytes tell every encoding apart that a workbook part uses.
  char probe[4];
  while (head_.size() < 4) {
    const size_t got = raw_(probe, 4 - head_.size());
    if (got == 0) {
      raw_ended_ = true;
      break;
    }
    head_.append(probe, got);
  }
  const std::string_view h = head_;
  encoding_ = Encoding::kUtf8;
  if (h.starts_with("\xEF\xBB\xBF")) {
    head_.erase(0, 3);
  } else if (h.starts_with("\xFF\xFE")) {
    encoding_ = Encoding::kUtf16LE;
    head_.erase(0, 2);
  } else if (h.starts_with("\xFE\xFF")) {
    encoding_ = Encoding::kUtf16BE;
    head_.erase(0, 2);
  } else if (h.starts_with(std::string_view("<\0?\0", 4))) {
    encoding_ = Encoding::kUtf16LE;
  } else if (h.starts_with(std::string_view("\0<\0?", 4))) {
    encoding_ = Encoding::kUtf16BE;
  }
}

size_t XmlInput::NormaliseLineEnds(char* p, size_t n) {
  size_t w = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == '\n' && last_was_cr_) {  // the LF of a CR LF pair: the CR already stands for it
      last_was_cr_ = false;
      continue;
    }
    last_was_cr_ = c == '\r';
    p[w++] = last_was_cr_ ? '\n' : c;
  }
  return w;
}

bool XmlInput::DecodeMoreUtf16() {
  raw16_.resize(kRawChunk);
  size_t got = 0;
  if (!head_.empty()) {
    got = head_.size();
    std::memcpy(raw16_.data(), head_.data(), got);
    head_.clear();
  } else if (!raw_ended_) {
    got = raw_(raw16_.data(), raw16_.size());
    raw_ended_ = got == 0;
  }
  if (got == 0) {
    if (has_odd_byte_ || high_surrogate_) AppendUtf8(text_, 0xFFFD);  // cut off inside a character
    has_odd_byte_ = false;
    high_surrogate_ = 0;
    return false;
  }
  const bool be = encoding_ == Encoding::kUtf16BE;
  const auto* b = reinterpret_cast<const unsigned char*>(raw16_.data());
  const size_t start = text_.size();
  size_t i = 0;
  auto unit_at = [&](unsigned char first, unsigned char second) {
    return be ? static_cast<char16_t>(first << 8 | second) : static_cast<char16_t>(second << 8 | first);
  };
  auto put = [&](char16_t u) {
    if (high_surrogate_) {
      if (u >= 0xDC00 && u <= 0xDFFF) {
        AppendUtf8(text_,
                   0x10000 + ((static_cast<char32_t>(high_surrogate_) - 0xD800) << 10) + (u - 0xDC00u));
        high_surrogate_ = 0;
        return;
      }
      AppendUtf8(text_, 0xFFFD);
      high_surrogate_ = 0;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      high_surrogate_ = u;
    } else if (u < 0x80) {
      text_ += static_cast<char>(u);
    } else {
      AppendUtf8(text_, u);
    }
  };
  if (has_odd_byte_ && got > 0) {
    put(unit_at(static_cast<unsigned char>(odd_byte_), b[0]));
    has_odd_byte_ = false;
    i = 1;
  }
  for (; i + 1 < got; i += 2) put(unit_at(b[i], b[i + 1]));
  if (i < got) {
    odd_byte_ = static_cast<char>(b[i]);
    has_odd_byte_ = true;
  }
  text_.resize(start + NormaliseLineEnds(text_.data() + start, text_.size() - start));
  return true;
}

size_t XmlInput::Read(char* buf, size_t n) {
  if (encoding_ == Encoding::kUnknown) Detect();
  if (encoding_ == Encoding::kUtf8) {
    for (;;) {
      size_t got = 0;
      if (!head_.empty()) {
        got = std::min(n, head_.size());
        std::memcpy(buf, head_.data(), got);
        head_.erase(0, got);
      } else if (!raw_ended_) {
        got = raw_(buf, n);
        if (got == 0) raw_ended_ = true;
      }
      if (got == 0) return 0;
      // Most parts hold no CR at all: look before rewriting.
      if (!last_was_cr_ && !std::memchr(buf, '\r', got)) return got;
      got = NormaliseLineEnds(buf, got);
      if (got > 0) return got;  // else the read was the LF of a pair: read on
    }
  }
  while (text_.size() - text_pos_ == 0) {
    text_.clear();
    text_pos_ = 0;
    if (!DecodeMoreUtf16()) {
      if (text_.empty()) return 0;
      break;
    }
  }
  const size_t k = std::min(n, text_.size() - text_pos_);
  std::memcpy(buf, text_.data() + text_pos_, k);
  text_pos_ += k;
  return k;
}

}  // namespace velmora::excel
