#include "engines/excel/code_page.h"

#include <iconv.h>

#include <cerrno>

#include "engines/excel/excel_error.h"
#include "engines/excel/text_codec.h"

namespace velmora::excel {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);  // iconv_open's failure value

// iconv's name for a code page number as workbooks write it.
std::string IconvName(uint32_t cp) {
  switch (cp) {
    case 367: return "ASCII";
    case 936: return "CP936";          // GBK, with the euro sign at 0x80 as Windows has it
    case 10000:
    case 32768: return "MACINTOSH";    // Excel's number for Mac Roman
    case 32769: return "CP1252";       // Excel 2.x/3.0's number for Windows Latin 1
    case 1200: return "UTF-16LE";
    default: return "CP" + std::to_string(cp);
  }
}

}  // namespace

struct CodePage::Converter {
  iconv_t cd = kNoConverter;
  ~Converter() {
    if (cd != kNoConverter) iconv_close(cd);
  }
};

bool CodePage::Known(uint32_t code_page) {
  iconv_t cd = iconv_open("UTF-8", IconvName(code_page).c_str());
  if (cd == kNoConverter) return false;
  iconv_close(cd);
  return true;
}

CodePage::CodePage(uint32_t code_page) : number_(code_page), conv_(std::make_unique<Converter>()) {
  conv_->cd = iconv_open("UTF-8", IconvName(code_page).c_str());
  if (conv_->cd == kNoConverter)
    throw ExcelError("code page " + std::to_string(code_page) + " cannot be decoded on this system");
}

CodePage::~CodePage() = default;

void CodePage::Append(std::string& out, std::string_view bytes) const {
  // ASCII reads the same in every code page a workbook uses.
  size_t ascii = 0;
  while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
  out.append(bytes.data(), ascii);
  if (ascii == bytes.size()) return;
  bytes.remove_prefix(ascii);
  iconv(conv_->cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes.data());  // iconv's interface is not const-correct
  size_t in_left = bytes.size();
  char chunk[1024];
  while (in_left > 0) {
    char* o = chunk;
    size_t out_left = sizeof chunk;
    const size_t rc = iconv(conv_->cd, &in, &in_left, &o, &out_left);
    out.append(chunk, sizeof chunk - out_left);
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ: a byte the code page does not define; EINVAL: a string cut inside a
    // double-byte character.
    AppendUtf8(out, 0xFFFD);
    if (errno == EINVAL) break;
    ++in;
    --in_left;
  }
}

}  // namespace velmora::excel
