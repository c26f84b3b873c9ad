#include "common/ansi_code_page.h"

#include <atomic>

namespace velmora {

namespace {

std::atomic<int>& Slot() {
  static std::atomic<int> code_page{kDefaultAnsiCodePage};
  return code_page;
}

}  // namespace

int AnsiCodePage() { return Slot().load(std::memory_order_relaxed); }

void SetAnsiCodePage(int code_page) { Slot().store(code_page, std::memory_order_relaxed); }

int AnsiCodePageFromConfig(const Json& config) {
  const long long v = JsonPathInt(config, "access.jet3CodePage", kDefaultAnsiCodePage);
  return v >= 1 && v <= 65535 ? static_cast<int>(v) : kDefaultAnsiCodePage;
}

std::string IconvCodePageName(int code_page) { return "CP" + std::to_string(code_page); }

}  // namespace velmora
