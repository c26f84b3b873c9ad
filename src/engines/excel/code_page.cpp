#include "engines/excel/code_page.h"

#include "common/ansi_code_page.h"
#include "engines/excel/excel_error.h"

namespace velmora::excel {

namespace {

TextConverter ConverterFor(uint32_t code_page) {
  return TextConverter("UTF-8", IconvCodePageName(static_cast<int>(code_page)).c_str());
}

}  // namespace

bool CodePage::Known(uint32_t code_page) { return ConverterFor(code_page).IsOpen(); }

CodePage::CodePage(uint32_t code_page) : number_(code_page), conv_(ConverterFor(code_page)) {
  if (!conv_.IsOpen())
    throw ExcelError("code page " + std::to_string(code_page) + " cannot be decoded on this system");
}

void CodePage::Append(std::string& out, std::string_view bytes) const {
  // ASCII reads the same in every code page a workbook uses.
  size_t ascii = 0;
  while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
  out.append(bytes.data(), ascii);
  if (ascii == bytes.size()) return;
  bytes.remove_prefix(ascii);
  // A string cut inside a double-byte character ends in one U+FFFD.
  conv_.AppendReplacing(out, bytes, TextConverter::CutEnd::kStop);
}

}  // namespace velmora::excel
