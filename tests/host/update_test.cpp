#include "host/update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace velmora {
namespace {

namespace fs = std::filesystem;

class UpdateGate : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velmora_update_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    log_ = (dir_ / "calls.log").string();
    setenv("FAKE_HUBREX_LOG", log_.c_str(), 1);
    for (const char* v : {"FAKE_HUBREX_CHECK", "FAKE_HUBREX_UPGRADE", "FAKE_HUBREX_LIST", "FAKE_HUBREX_PARAMS",
                          "FAKE_HUBREX_FILL_LIST", "FAKE_HUBREX_FILL_PARAMS"})
      unsetenv(v);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void InstallLibrary() { fs::copy_file(FAKE_HUBREX_PATH, dir_ / "libhubrex.so"); }
  std::string Calls() {
    std::ifstream in(log_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir_;
  std::string log_;
  TUpdate::TSysInfo info_{"91330000X", "12;3", "1.0.3", "P1"};
};

TEST_F(UpdateGate, WithoutTheLibraryNothingIsAttempted) {
  TUpdate update(dir_.string(), "/opt/v/Velmora");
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
  setenv("FAKE_HUBREX_CHECK", "0", 1);
  setenv("FAKE_HUBREX_LIST", R"({"urls":[{"productId":"p1","url":"u"}]})", 1);
  {
    TUpdate update(dir_.string(), "/opt/v/Velmora");
    std::string list, msg, url;
    ASSERT_EQ(update.CheckUpdateInfo(info_, list, msg), 0);
    EXPECT_TRUE(TUpdate::GetUrl("P1", list, url));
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
  TUpdate update(dir_.string(), "/opt/v/Velmora");
  std::string list, msg;
  setenv("FAKE_HUBREX_PARAMS", "SWJG_DM=1;ResultMsgStr=no&eq%network", 1);
  EXPECT_EQ(update.CheckUpdateInfo(info_, list, msg), 1);
  EXPECT_EQ(msg, "no=network");
  unsetenv("FAKE_HUBREX_PARAMS");
  EXPECT_EQ(update.CheckUpdateInfo(info_, list, msg), 1);
  EXPECT_EQ(msg, "检查新版本失败。");

  setenv("FAKE_HUBREX_PARAMS", "ResultMsgStr=busy", 1);
  EXPECT_EQ(update.UpgradeOnline(info_, "1", msg), 1);
  EXPECT_EQ(msg, "busy");
  EXPECT_FALSE(update.Updating());
}

TEST_F(UpdateGate, UpgradePassesItsParametersAndTheEntry) {
  InstallLibrary();
  setenv("FAKE_HUBREX_UPGRADE", "0", 1);
  TUpdate update(dir_.string(), "/opt/v/Velmora");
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
  setenv("FAKE_HUBREX_CHECK", "0", 1);
  setenv("FAKE_HUBREX_FILL_LIST", "102400", 1);
  setenv("FAKE_HUBREX_FILL_PARAMS", "102400", 1);
  TUpdate update(dir_.string(), "/opt/v/Velmora");
  std::string list, msg, url;
  ASSERT_EQ(update.CheckUpdateInfo(info_, list, msg), 0);
  EXPECT_EQ(list.size(), 102399u);
  EXPECT_FALSE(TUpdate::GetUrl("P1", list, url));

  setenv("FAKE_HUBREX_FILL_LIST", "7", 1);
  setenv("FAKE_HUBREX_LIST", R"({"urls":[{"productId":"P1","url":"u"}]})", 1);  // its head overwritten
  ASSERT_EQ(update.CheckUpdateInfo(info_, list, msg), 0);
  EXPECT_FALSE(TUpdate::GetUrl("P1", list, url));

  setenv("FAKE_HUBREX_CHECK", "1", 1);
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
  TUpdate update(dir_.string(), "/opt/v/Velmora");
  std::string list, msg;
  update.CheckUpdateInfo(info_, list, msg);
  update.UpgradeOnline(info_, "1", msg);
  for (int i = 0; i < 100 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "daemonInstall=1\n");
}

TEST(GetUrl, Table) {
  struct Case {
    const char* list;
    const char* code;
    bool found;
    const char* url;
  } cases[] = {
      {R"({"urls":[{"productId":"p1","url":"u"}]})", "P1", true, "u"},
      {R"({"urls":[{"productId":"p2","url":"a"},{"productId":"P1","url":"b"},{"productId":"p1","url":"c"}]})", "p1", true, "b"},
      {R"({"urls":[{"productId":"p2","url":"a"}]})", "P1", false, ""},
      {R"({"other":[]})", "P1", false, ""},
      {"not json", "P1", false, ""},
      {R"({"urls":"P1"})", "P1", false, ""},
      {R"({"urls":[1,null,"P1",{"productId":1},{"productId":["P1"]},{"productId":"P1","url":"x"}]})", "P1", true, "x"},
      {R"([{"productId":"P1","url":"u"}])", "P1", false, ""},
      {"\x01\x02\x03rls\":[{\"productId\":\"P1\",\"url\":\"u\"}]}", "P1", false, ""},
      {R"({"urls":[{"productId":"P1","url":"u"})", "P1", false, ""},
      {"", "P1", false, ""},
  };
  for (const Case& c : cases) {
    std::string url;
    EXPECT_EQ(TUpdate::GetUrl(c.code, c.list, url), c.found) << c.list;
    EXPECT_EQ(url, c.url);
  }
}

}  // namespace
}  // namespace velmora
