#include "common/ansi_code_page.h"

namespace velmora {

int AnsiCodePageFromConfig(const Json& config) {
  const long long v = JsonPathInt(config, "access.jet3CodePage", kDefaultAnsiCodePage);
  return v >= 1 && v <= 65535 ? static_cast<int>(v) : kDefaultAnsiCodePage;
}

std::string IconvCodePageName(int code_page) { return "CP" + std::to_string(code_page); }

}  // namespace velmora
