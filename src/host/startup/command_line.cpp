#include "host/startup/command_line.h"

#include <glib.h>

namespace velmora {

QuickLoginArgs ScanQuickLogin(const std::vector<std::string>& args) {
  QuickLoginArgs r;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "-quick") continue;
    r.quick = true;
    r.cookie_file = i + 1 < args.size() ? args[i + 1] : std::string();
  }
  return r;
}

int ScanRemoteDebuggingPort(const std::vector<std::string>& args) {
  static constexpr std::string_view kSwitch = "--remote-debugging-port";
  for (const std::string& a : args) {
    if (a.size() < kSwitch.size() || g_ascii_strncasecmp(a.c_str(), kSwitch.data(), kSwitch.size()) != 0)
      continue;
    long port = 0;
    for (size_t i = kSwitch.size() + 1; i < a.size() && g_ascii_isdigit(a[i]); ++i) {
      port = port * 10 + (a[i] - '0');
      if (port > 65535) return 0;
    }
    return static_cast<int>(port);
  }
  return 0;
}

}  // namespace velmora
