// The bytes of one XML part as the parser wants them: UTF-8 with XML's end-of-line
// handling done. A part in UTF-16 (a byte order mark, or "<?" in two-byte units without
// one, as Excel Mobile writes) is converted; a UTF-8 byte order mark is dropped; CR LF and
// a lone CR become LF, so only a character reference can still put a CR into the text.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace velmora::excel {

class XmlInput {
 public:
  // Gives up to n raw bytes of the part; 0 at its end.
  using Source = std::function<size_t(char* buf, size_t n)>;

  explicit XmlInput(Source raw) : raw_(std::move(raw)) {}

  // Up to n bytes of the converted text (n > 0); 0 at the end of the part.
  size_t Read(char* buf, size_t n);

 private:
  enum class Encoding { kUnknown, kUtf8, kUtf16LE, kUtf16BE };
  void Detect();
  // Reads more of a UTF-16 part into text_; false at its end.
  bool DecodeMoreUtf16();
  // XML end-of-line handling in place over p[0..n); returns the new length.
  size_t NormaliseLineEnds(char* p, size_t n);

  Source raw_;
  Encoding encoding_ = Encoding::kUnknown;
  std::string head_;  // raw bytes read ahead while detecting the encoding
  std::string text_;  // converted text not handed out yet, from textPos_
  size_t text_pos_ = 0;
  std::string raw16_;  // scratch for UTF-16 input
  char odd_byte_ = 0;  // a UTF-16 unit split across raw reads
  bool has_odd_byte_ = false;
  char16_t high_surrogate_ = 0;
  bool last_was_cr_ = false;
  bool raw_ended_ = false;
};

}  // namespace velmora::excel
