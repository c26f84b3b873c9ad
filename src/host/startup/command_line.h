// The host's command-line scans: "-quick <cookie file>" and "--remote-debugging-port=N".
#pragma once

#include <string>
#include <vector>

namespace velmora {

struct QuickLoginArgs {
  bool quick = false;
  std::string cookie_file;
};

// Every argument equal to "-quick" (case counts) turns quick login on and takes the next
// argument as the cookie file; the last one wins.
QuickLoginArgs ScanQuickLogin(const std::vector<std::string>& args);

// The first argument starting with "--remote-debugging-port" (any case) decides: the
// digits after its 24th character, 0 when there are none or the port is out of range.
int ScanRemoteDebuggingPort(const std::vector<std::string>& args);

}  // namespace velmora
