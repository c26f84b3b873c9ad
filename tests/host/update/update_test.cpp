#include "host/update/update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class UpdateGate : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = (dir_ / "calls.log").string();
    setenv("FAKE_HUBREX_LOG", log_.c_str(), 1);
    control_ = (dir_ / "control").string();
    setenv("FAKE_HUBREX_CONTROL", control_.c_str(), 1);
    settings_.clear();
    WriteSettings();
  }
  // The stand-in library reads these at every call, in the helper process.
  void Set(const std::string& name, const std::string& value) {
    settings_[name] = value;
    WriteSettings();
  }
  void Unset(const std::string& name) {
    settings_.erase(name);
    WriteSettings();
  }
  void WriteSettings() {
    std::ofstream out(control_, std::ios::trunc);
    for (const auto& [name, value] : settings_) out << name << '=' << value << '\n';
  }
  // The library and its helper side by side, as in the program folder.
  void InstallLibrary() {
    fs::copy_file(FAKE_HUBREX_PATH, dir_ / "libhubrex.so");
    fs::create_symlink(UPDATE_HELPER_PATH, dir_ / "velmora-update-helper");
  }
  std::string Calls() { return velmora::testing::ReadFile(log_); }

  velmora::testing::TempFolder dir_;
  std::string log_;
  std::string control_;
  std::map<std::string, std::string> settings_;
  Updater::SysInfo info_{"91330000X", "12;3", "1.0.3", "P1"};
};

TEST_F(UpdateGate, WithoutTheLibraryNothingIsAttempted) {
  Updater update(dir_.Path().string(), "/opt/v/Velmora");
  std::string list = "unchanged", msg;
  EXPECT_EQ(update.CheckUpdateInfo(info_, list, msg), 1);
  EXPECT_EQ(msg, "检查新版本失败。");
  EXPECT_EQ(list, "unchanged");
  EXPECT_EQ(update.UpgradeOnline(info_, "1", msg), 1);
  EXPECT_EQ(msg, "升级失败。");
  EXPECT_FALSE(update.Updating());
}

TEST_F(UpdateGate, CheckPassesTheProductAndReadsTheList) {
  InstallLibrary();
  Set("FAKE_HUBREX_CHECK", "0");
  Set("FAKE_HUBREX_LIST", R"({"urls":[{"productId":"p1","url":"u"}]})");
  {
    Updater update(dir_.Path().string(), "/opt/v/Velmora");
    std::string list, msg, url;
    ASSERT_EQ(update.CheckUpdateInfo(info_, list, msg), 0);
    EXPECT_TRUE(Updater::GetUrl("P1", list, url));
    EXPECT_EQ(url, "u");
    EXPECT_EQ(update.CheckUpdateInfo(info_, list, msg), 0);  // the library is prepared once
  }
  EXPECT_EQ(Calls(),
            "InitializeAuthorize|ShowUpdateUI=0;\n"
            "CheckUpdateInfo|91330000X|P1=1.0.3|SWJG_DM=12&lim%3\n"
            "CheckUpdateInfo|91330000X|P1=1.0.3|SWJG_DM=12&lim%3\n"
            "FinalizaAuthorize\n");
}

TEST_F(UpdateGate, FailuresCarryTheLibraryMessageOrTheDefault) {
  InstallLibrary();
  Updater update(dir_.Path().string(), "/opt/v/Velmora");
  std::string list, msg;
  Set("FAKE_HUBREX_PARAMS", "SWJG_DM=1;ResultMsgStr=no&eq%network");
  EXPECT_EQ(update.CheckUpdateInfo(info_, list, msg), 1);
  EXPECT_EQ(msg, "no=network");
  Unset("FAKE_HUBREX_PARAMS");
  EXPECT_EQ(update.CheckUpdateInfo(info_, list, msg), 1);
  EXPECT_EQ(msg, "检查新版本失败。");

  Set("FAKE_HUBREX_PARAMS", "ResultMsgStr=busy");
  EXPECT_EQ(update.UpgradeOnline(info_, "1", msg), 1);
  EXPECT_EQ(msg, "busy");
  EXPECT_FALSE(update.Updating());
}

TEST_F(UpdateGate, UpgradePassesItsParametersAndTheEntry) {
  InstallLibrary();
  Set("FAKE_HUBREX_UPGRADE", "0");
  Updater update(dir_.Path().string(), "/opt/v/Velmora");
  std::string msg;
  EXPECT_EQ(update.UpgradeOnline(info_, "1", msg), 0);
  EXPECT_TRUE(update.Updating());
  EXPECT_NE(Calls().find("UpgradeOnline|91330000X|P1=1.0.3|/opt/v/Velmora|"
                         "SWJG_DM=12&lim%3;mainProductID=P1;ShowUpdateUI=1\n"),
            std::string::npos)
      << Calls();
}

// A broken library: buffers filled to the last byte with no terminator, bytes of every
// value, an update list that is no JSON. Everything is read within the buffers (the
// sanitizer build would see an overrun) and no upgrade follows.
TEST_F(UpdateGate, GarbageFromTheLibraryIsReadWithinItsBuffers) {
  InstallLibrary();
  Set("FAKE_HUBREX_CHECK", "0");
  Set("FAKE_HUBREX_FILL_LIST", "102400");
  Set("FAKE_HUBREX_FILL_PARAMS", "102400");
  Updater update(dir_.Path().string(), "/opt/v/Velmora");
  std::string list, msg, url;
  ASSERT_EQ(update.CheckUpdateInfo(info_, list, msg), 0);
  EXPECT_EQ(list.size(), 102399u);
  EXPECT_FALSE(Updater::GetUrl("P1", list, url));

  Set("FAKE_HUBREX_FILL_LIST", "7");
  Set("FAKE_HUBREX_LIST", R"({"urls":[{"productId":"P1","url":"u"}]})");  // its head overwritten
  ASSERT_EQ(update.CheckUpdateInfo(info_, list, msg), 0);
  EXPECT_FALSE(Updater::GetUrl("P1", list, url));

  Set("FAKE_HUBREX_CHECK", "1");
  EXPECT_EQ(update.CheckUpdateInfo(info_, list, msg), 1);
  EXPECT_EQ(msg, "检查新版本失败。");
  EXPECT_EQ(update.UpgradeOnline(info_, "1", msg), 1);
  EXPECT_EQ(msg, "升级失败。");
  EXPECT_FALSE(update.Updating());
}

TEST_F(UpdateGate, StartsTheServiceInstallerOnce) {
  fs::create_directories(dir_ / "Quenmore");
  fs::path tool = dir_ / "Quenmore" / "Quenmore";
  std::string out = (dir_ / "quenmore.out").string();
  std::ofstream(tool) << "#!/bin/sh\necho \"$@\" >> '" << out << "'\n";
  fs::permissions(tool, fs::perms::owner_all);
  Updater update(dir_.Path().string(), "/opt/v/Velmora");
  std::string list, msg;
  update.CheckUpdateInfo(info_, list, msg);
  update.UpgradeOnline(info_, "1", msg);
  velmora::testing::WaitUntil([&] { return fs::exists(out); }, std::chrono::seconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(velmora::testing::ReadFile(out), "daemonInstall=1\n");
}

// Children of this process still running velmora-update-helper.
int HelpersLeft() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    const auto close = stat.rfind(')');
    if (close == std::string::npos || stat.find("(velmora-update-") == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == ::getpid() && state != "Z") ++count;
  }
  return count;
}

// The start-up step with a library that hangs or crashes: it comes back as without the
// library (no upgrade, the default texts), the helper is gone, and one line says why.
TEST_F(UpdateGate, AHangingOrCrashingLibraryCostsOnlyItsHelper) {
  const struct {
    const char* hang;
    const char* abort;
    const char* log;
  } cases[] = {
      {"CheckUpdateInfo", nullptr, "(CheckUpdateInfo): no answer within 1 s (update.checkTimeout)"},
      {"InitializeAuthorize", nullptr, "(InitializeAuthorize): no answer within 1 s (update.checkTimeout)"},
      {nullptr, "CheckUpdateInfo", "(CheckUpdateInfo): it was killed by signal 6"},
      {nullptr, "InitializeAuthorize", "(InitializeAuthorize): it was killed by signal 6"},
      {nullptr, "UpgradeOnline", "(UpgradeOnline): it was killed by signal 6"},
  };
  InstallLibrary();
  Set("FAKE_HUBREX_CHECK", "0");
  Set("FAKE_HUBREX_UPGRADE", "0");
  Set("FAKE_HUBREX_LIST", R"({"urls":[{"productId":"P1","url":"u"}]})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    c.hang ? Set("FAKE_HUBREX_HANG", c.hang) : Unset("FAKE_HUBREX_HANG");
    c.abort ? Set("FAKE_HUBREX_ABORT", c.abort) : Unset("FAKE_HUBREX_ABORT");
    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    {
      UpdateOptions options;
      options.check_timeout = std::chrono::seconds(1);
      Updater update(dir_.Path().string(), "/opt/v/Velmora", options);
      EXPECT_FALSE(InstallUpdateIfAny(update, info_));
      EXPECT_FALSE(update.Updating());
      EXPECT_EQ(HelpersLeft(), 0);
      std::string list = "unchanged", msg;
      EXPECT_EQ(update.CheckUpdateInfo(info_, list, msg), 1);  // set aside for good
      EXPECT_EQ(msg, "检查新版本失败。");
      EXPECT_EQ(list, "unchanged");
      EXPECT_EQ(update.UpgradeOnline(info_, "1", msg), 1);
      EXPECT_EQ(msg, "升级失败。");
    }
    // Bounded by the time limit, not by the library (which would never return).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("Velmora: update library not used " + std::string(c.log)), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
}

// The accepted upgrade through the helper, with a library that chatters on stdout (the
// helper's own output, apart from the channel).
TEST_F(UpdateGate, AcceptedUpgradeEndsStartUpAndTheLibraryIsFinalised) {
  InstallLibrary();
  Set("FAKE_HUBREX_CHECK", "0");
  Set("FAKE_HUBREX_UPGRADE", "0");
  Set("FAKE_HUBREX_LIST", R"({"urls":[{"productId":"P1","url":"u"}]})");
  Set("FAKE_HUBREX_STDOUT", "\x01\x02\x03\x04 library chatter ");
  {
    Updater update(dir_.Path().string(), "/opt/v/Velmora");
    EXPECT_TRUE(InstallUpdateIfAny(update, info_));
    EXPECT_TRUE(update.Updating());
    EXPECT_EQ(HelpersLeft(), 1);  // until the update object goes
  }
  EXPECT_EQ(HelpersLeft(), 0);
  std::vector<std::string> calls;
  std::istringstream lines(Calls());
  for (std::string line; std::getline(lines, line);) calls.push_back(line.substr(0, line.find('|')));
  EXPECT_EQ(calls, (std::vector<std::string>{"InitializeAuthorize", "CheckUpdateInfo", "UpgradeOnline",
                                             "FinalizaAuthorize"}));
}

// A helper that is missing, answers garbage, or finds a library it cannot load, and a
// library whose finalisation hangs: each is set aside without waiting for the time limit.
TEST_F(UpdateGate, BrokenHelpersAndLibrariesAreSetAside) {
  InstallLibrary();
  const fs::path garbage = dir_ / "garbage-helper";
  std::ofstream(garbage) << "#!/bin/sh\nprintf 'this is no frame at all' >&3\nexec sleep 600\n";
  fs::permissions(garbage, fs::perms::owner_all);
  const fs::path bad_library = dir_ / "bad" / "libhubrex.so";
  fs::create_directories(bad_library.parent_path());
  std::ofstream(bad_library) << "not a shared object";
  fs::create_symlink(UPDATE_HELPER_PATH, bad_library.parent_path() / "velmora-update-helper");

  const struct {
    fs::path program_dir;
    std::string helper;
    const char* log;
  } cases[] = {
      {dir_.Path(), (dir_ / "no-such-helper").string(), "(start): cannot start "},
      {dir_.Path(), garbage.string(), "(loading): it sent bytes that are no answer"},
      {bad_library.parent_path(), "", "(loading): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    {
      UpdateOptions options;
      options.helper_path = c.helper;
      Updater update(c.program_dir.string(), "/opt/v/Velmora", options);
      std::string list = "unchanged", msg;
      EXPECT_EQ(update.CheckUpdateInfo(info_, list, msg), 1);
      EXPECT_EQ(msg, "检查新版本失败。");
      EXPECT_EQ(list, "unchanged");
      EXPECT_EQ(HelpersLeft(), 0);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("Velmora: update library not used " + std::string(c.log)), 0u) << log;
  }
  EXPECT_EQ(Calls(), "");

  Set("FAKE_HUBREX_HANG", "FinalizaAuthorize");
  {
    Updater update(dir_.Path().string(), "/opt/v/Velmora");
    std::string list, msg;
    EXPECT_EQ(update.CheckUpdateInfo(info_, list, msg), 1);
  }
  EXPECT_EQ(HelpersLeft(), 0);
  EXPECT_NE(Calls().find("FinalizaAuthorize\n"), std::string::npos) << Calls();
}

TEST(GetUrl, Table) {
  struct Case {
    const char* list;
    const char* code;
    bool found;
    const char* url;
  } cases[] = {
      {R"({"urls":[{"productId":"p1","url":"u"}]})", "P1", true, "u"},
      {R"({"urls":[{"productId":"p2","url":"a"},{"productId":"P1","url":"b"},{"productId":"p1","url":"c"}]})",
       "p1", true, "b"},
      {R"({"urls":[{"productId":"p2","url":"a"}]})", "P1", false, ""},
      {R"({"other":[]})", "P1", false, ""},
      {"not json", "P1", false, ""},
      {R"({"urls":"P1"})", "P1", false, ""},
      {R"({"urls":[1,null,"P1",{"productId":1},{"productId":["P1"]},{"productId":"P1","url":"x"}]})", "P1",
       true, "x"},
      {R"([{"productId":"P1","url":"u"}])", "P1", false, ""},
      {"\x01\x02\x03rls\":[{\"productId\":\"P1\",\"url\":\"u\"}]}", "P1", false, ""},
      {R"({"urls":[{"productId":"P1","url":"u"})", "P1", false, ""},
      {"", "P1", false, ""},
  };
  for (const Case& c : cases) {
    std::string url;
    EXPECT_EQ(Updater::GetUrl(c.code, c.list, url), c.found) << c.list;
    EXPECT_EQ(url, c.url);
  }
}

}  // namespace
}  // namespace velmora
