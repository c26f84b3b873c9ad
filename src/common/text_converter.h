// Conversion of text between encodings through iconv, owning one conversion
// descriptor. Two ways to convert: exactly (every byte must convert) and replacing (a
// byte that starts no valid sequence becomes U+FFFD and the rest goes on). A converter
// keeps state between the calls of one conversion, so one object serves one thread at
// a time; each call starts from the initial state.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class TextConverter {
 public:
  // What a replacing conversion does with a multi-byte sequence cut off by the end of
  // its input.
  enum class CutEnd {
    kStop,      // one U+FFFD for the whole rest (texts read whole: files, workbook strings)
    kSkipByte,  // its first byte replaced, and decoding goes on with the next one from
                // the initial state, as after any bad byte (HTTP bodies)
  };

  // Converts from `from` to `to` (iconv's names: "UTF-8", "GB18030", IconvCodePageName).
  // IsOpen() is false when the system cannot convert between them.
  TextConverter(const char* to, const char* from);
  ~TextConverter();
  TextConverter(TextConverter&& other) noexcept;
  TextConverter& operator=(TextConverter&& other) noexcept;
  TextConverter(const TextConverter&) = delete;
  TextConverter& operator=(const TextConverter&) = delete;

  bool IsOpen() const;

  // The whole input converted; nullopt when a byte does not convert or the input ends
  // inside a character (or the converter is not open).
  std::optional<std::string> ConvertExact(std::string_view bytes) const;

  // Appends the input converted, U+FFFD (UTF-8) for each byte that does not convert and
  // for a sequence cut off at the end as `cut_end` says. Needs an open converter whose
  // target is UTF-8.
  void AppendReplacing(std::string& out, std::string_view bytes, CutEnd cut_end) const;

 private:
  iconv_t cd_;
};

}  // namespace velmora
