// Text conversions the workbook readers share: XML character data, the "_xHHHH_" escapes
// of spreadsheet XML, UTF-16 to UTF-8, and trimming.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8.h"

namespace velmora::excel {

// Appends code point cp as UTF-8 (invalid code points and lone surrogates as U+FFFD).
using velmora::AppendUtf8;

// Appends XML character data with its entity and character references decoded.
// An unknown or unterminated reference is kept as it stands.
void AppendXmlText(std::string& out, std::string_view raw);
// The same for an attribute value: its literal tabs, line feeds and carriage returns
// become spaces first (XML's attribute-value normalisation); references are not touched
// by that, so "&#10;" still gives a line feed.
void AppendXmlAttributeText(std::string& out, std::string_view raw);

// Decodes the "_xHHHH_" escapes (UTF-16 code units, "_x005F_" for a literal "_") in place.
void DecodeOfficeEscapes(std::string& text);

// Converts UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
class Utf16ToUtf8 {
 public:
  explicit Utf16ToUtf8(std::string& out) : out_(out) {}
  ~Utf16ToUtf8() { Flush(); }
  Utf16ToUtf8(const Utf16ToUtf8&) = delete;
  Utf16ToUtf8& operator=(const Utf16ToUtf8&) = delete;
  void Put(uint16_t unit);
  void Flush();

 private:
  std::string& out_;
  uint16_t high_ = 0;
};

// Leading and trailing characters up to the blank (blanks and control characters) removed.
std::string_view TrimView(std::string_view s);
std::string Trim(std::string_view s);

}  // namespace velmora::excel
