// Decoding of 8-bit text in a Windows code page (the byte strings of Excel 2.x to 95
// workbooks) to UTF-8, through iconv. Double-byte code pages (936, 950, 932, 949) count
// their strings in bytes, so a string is always decoded whole. Owns its converter; one
// object per workbook, used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/text_converter.h"

namespace velmora::excel {

class CodePage {
 public:
  // The code page a workbook names (its CODEPAGE record) or the configured fallback.
  // Throws ExcelError when the system has no converter for it.
  explicit CodePage(uint32_t code_page);
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  uint32_t Number() const { return number_; }

  // Appends bytes decoded; a byte or sequence the code page does not define becomes U+FFFD.
  void Append(std::string& out, std::string_view bytes) const;

  // Whether the system can decode this code page.
  static bool Known(uint32_t code_page);

 private:
  uint32_t number_;
  TextConverter conv_;
};

}  // namespace velmora::excel
