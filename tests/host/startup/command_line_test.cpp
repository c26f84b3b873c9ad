#include "host/startup/command_line.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using Args = std::vector<std::string>;

TEST(ScanQuickLogin, Table) {
  struct Case {
    Args args;
    bool quick;
    const char* file;
  } cases[] = {
      {{"-quick", "f1", "-quick", "f2"}, true, "f2"},
      {{"-QUICK", "f1"}, false, ""},
      {{"x", "-quick"}, true, ""},
      {{}, false, ""},
  };
  for (const Case& c : cases) {
    QuickLoginArgs r = ScanQuickLogin(c.args);
    EXPECT_EQ(r.quick, c.quick);
    EXPECT_EQ(r.cookie_file, c.file);
  }
}

TEST(ScanRemoteDebuggingPort, Table) {
  struct Case {
    Args args;
    int port;
  } cases[] = {
      {{"--remote-debugging-port=9222"}, 9222},
      {{"--REMOTE-DEBUGGING-PORT=9223"}, 9223},
      {{"--remote-debugging-port=abc"}, 0},
      {{"--remote-debugging-port=9224", "--remote-debugging-port=9225"}, 9224},
      {{"--remote-debugging-port=abc", "--remote-debugging-port=9225"}, 0},  // the first decides
      {{"--remote-debugging-port=12ab"}, 12},
      {{"--remote-debugging-port="}, 0},
      {{"--remote-debugging-port"}, 0},
      {{"--remote-debugging-port=99999999999999999999"}, 0},
      {{"-quick", "f"}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScanRemoteDebuggingPort(c.args), c.port) << (c.args.empty() ? "" : c.args[0]);
}

}  // namespace
}  // namespace velmora
