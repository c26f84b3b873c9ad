#include "common/ansi_code_page.h"

namespace velmora {

int AnsiCodePageFromConfig(const Json& config) {
  const long long v = JsonPathInt(config, "access.jet3CodePage", kDefaultAnsiCodePage);
  return v >= 1 && v <= 65535 ? static_cast<int>(v) : kDefaultAnsiCodePage;
}

std::string IconvCodePageName(int code_page) {
  switch (code_page) {
    case 367: return "ASCII";
    case 936: return "CP936";  // GBK, with the euro sign at 0x80 as Windows has it
    case 10000:
    case 32768: return "MACINTOSH";  // 32768: Excel's number for Mac Roman
    case 32769: return "CP1252";     // Excel 2.x/3.0's number for Windows Latin 1
    case 1200: return "UTF-16LE";
    default: return "CP" + std::to_string(code_page);
  }
}

}  // namespace velmora
