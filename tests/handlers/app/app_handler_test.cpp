#include "handlers/app/app_handler.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "router/testing/recording_callback.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

using velmora::testing::RecordingCallBack;

class AppHandlerTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingCallBack> Ask(AppHandler& handler, const std::string& request,
                                         bool expect_claimed = true) {
    auto cb = std::make_shared<RecordingCallBack>();
    EXPECT_EQ(handler.OnQuery(nullptr, nullptr, ++id_, request, false, cb), expect_claimed) << request;
    if (expect_claimed) {
      EXPECT_TRUE(cb->WaitFor(1)) << request;
    }
    return cb;
  }
  std::shared_ptr<AppFacts> facts_ =
      std::make_shared<AppFacts>(AppFacts{"账套迁移/工具", std::nullopt, "/opt/velmora"});
  int64_t id_ = 0;
};

TEST_F(AppHandlerTest, InformationRoutes) {
  AppHandler handler(facts_, nullptr);
  auto name = Ask(handler, "app/productname?{}");
  EXPECT_EQ(name->Answers()[0].response, R"({"productname":"\u8d26\u5957\u8fc1\u79fb\/\u5de5\u5177"})");
  EXPECT_EQ(JsonParseStrict(name->Answers()[0].response)->at("productname"), "账套迁移/工具");

  EXPECT_EQ(Ask(handler, "app/accountParam")->Answers()[0].response, R"({"accountParam":null})");
  facts_->account_param = JsonParseStrict(R"({"user":"张","n":[1,2]})");
  EXPECT_EQ(Ask(handler, "app/accountParam")->Answers()[0].response,
            R"({"accountParam":{"user":"\u5f20","n":[1,2]}})");

  EXPECT_EQ(Ask(handler, "app/pathparam")->Answers()[0].response,
            R"({"exePath":"\/opt\/velmora","winPath":"\/usr","sysPath":"\/"})");
}

TEST_F(AppHandlerTest, OpenUrl) {
  std::mutex m;
  std::vector<std::string> opened;
  AppHandler handler(facts_, [&](const std::string& u) {
    std::lock_guard lock(m);
    opened.push_back(u);
  });
  auto ok = Ask(handler, R"(app/openurl?{"url":"https://example.com/a?b=1"})");
  EXPECT_TRUE(ok->Answers()[0].success);
  EXPECT_EQ(ok->Answers()[0].response, "");
  EXPECT_TRUE(Ask(handler, R"(app/openurl?{"url":""})")->Answers()[0].success);
  EXPECT_TRUE(Ask(handler, R"(app/openurl?{})")->Answers()[0].success);

  auto missing = Ask(handler, "app/openurl");  // claimed, answered instead of left waiting
  EXPECT_FALSE(missing->Answers()[0].success);
  EXPECT_EQ(missing->Answers()[0].error_code, 9999);
  EXPECT_FALSE(Ask(handler, "app/openurl?not json")->Answers()[0].success);

  std::lock_guard lock(m);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a?b=1", "", ""}));
}

TEST_F(AppHandlerTest, OpenUrlOpensOnlyAddressesAndFilesThatRunNothing) {
  namespace fs = std::filesystem;
  const velmora::testing::TempFolder scratch;
  const fs::path& dir = scratch.Path();
  auto write = [&](const char* name, const std::string& text, fs::perms perms) {
    std::ofstream(dir / name, std::ios::binary) << text;
    fs::permissions(dir / name, perms);
    return (dir / name).string();
  };
  const auto rw = fs::perms::owner_read | fs::perms::owner_write;
  const std::string pdf = write("ledger.pdf", "%PDF-1.4\n", rw);
  const std::string text = write("notes.txt", "plain words\n", rw);
  const std::string script = write("run.sh", "#!/bin/sh\ntouch x\n", rw | fs::perms::owner_exec);
  const std::string launcher = write("a.desktop", "[Desktop Entry]\nType=Application\nExec=touch x\n", rw);
  const std::string unnamed = write("launcher", "[Desktop Entry]\nType=Application\nExec=touch x\n", rw);
  std::string program(4096, '\0');
  std::ifstream("/bin/true", std::ios::binary)
      .read(program.data(), static_cast<std::streamsize>(program.size()));
  const std::string elf = write("tool", program, rw);  // a program without its execute bits
  ::mkfifo((dir / "pipe").c_str(), 0600);

  const struct {
    std::string target;
    bool opened;
  } cases[] = {
      {"https://example.com/a?b=1", true},
      {"HTTP://example.com/", true},
      {"mailto:someone@example.com", true},
      {pdf, true},
      {"file://" + text, true},
      {dir.string(), true},
      {script, false},
      {"file://" + script, false},
      {launcher, false},
      {unnamed, false},
      {elf, false},
      {(dir / "pipe").string(), false},
      {(dir / "missing.pdf").string(), false},
      {"file://otherhost/etc/hostname", false},
      {"ftp://example.com/x", false},
      {"javascript:alert(1)", false},
      {"smb://server/share", false},
      {"apt:velmora", false},
  };
  std::mutex m;
  std::vector<std::string> opened;
  AppHandler handler(facts_, [&](const std::string& u) {
    std::lock_guard lock(m);
    opened.push_back(u);
  });
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    auto answer = Ask(handler, "app/openurl?" + JsonWrite(Json{{"url", c.target}}))->Answers()[0];
    EXPECT_EQ(answer.success, c.opened) << c.target;
    if (c.opened) {
      expected.push_back(c.target);
    } else {
      EXPECT_EQ(answer.error_code, 9999) << c.target;
      EXPECT_FALSE(answer.error_message.empty()) << c.target;
    }
  }
  std::lock_guard lock(m);
  EXPECT_EQ(opened, expected);
}

TEST_F(AppHandlerTest, OtherPathsAreDeclined) {
  AppHandler handler(facts_, nullptr);
  for (const char* r : {"App/productname", "app/productName", "app/pathParam", "korvel/x", ""})
    Ask(handler, r, false);
}

}  // namespace
}  // namespace velmora
