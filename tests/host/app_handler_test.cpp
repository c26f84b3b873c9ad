#include "handlers/app/app_handler.h"

#include <gtest/gtest.h>

#include <mutex>

#include "router/testing/recording_callback.h"

namespace velmora {
namespace {

using velmora::testing::RecordingCallBack;

class AppHandlerTest : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingCallBack> Ask(TJsAppHandler& handler, const std::string& request, bool expectClaimed = true) {
    auto cb = std::make_shared<RecordingCallBack>();
    EXPECT_EQ(handler.OnQuery(nullptr, nullptr, ++id_, request, false, cb), expectClaimed) << request;
    if (expectClaimed) {
      EXPECT_TRUE(cb->WaitFor(1)) << request;
    }
    return cb;
  }
  std::shared_ptr<AppFacts> facts_ = std::make_shared<AppFacts>(
      AppFacts{"账套迁移/工具", std::nullopt, "/opt/velmora"});
  int64_t id_ = 0;
};

TEST_F(AppHandlerTest, InformationRoutes) {
  TJsAppHandler handler(facts_, nullptr);
  auto name = Ask(handler, "app/productname?{}");
  EXPECT_EQ(name->Answers()[0].response, R"({"productname":"\u8d26\u5957\u8fc1\u79fb\/\u5de5\u5177"})");
  EXPECT_EQ(JsonParseStrict(name->Answers()[0].response)->at("productname"), "账套迁移/工具");

  EXPECT_EQ(Ask(handler, "app/accountParam")->Answers()[0].response, R"({"accountParam":null})");
  facts_->accountParam = JsonParseStrict(R"({"user":"张","n":[1,2]})");
  EXPECT_EQ(Ask(handler, "app/accountParam")->Answers()[0].response, R"({"accountParam":{"user":"\u5f20","n":[1,2]}})");

  EXPECT_EQ(Ask(handler, "app/pathparam")->Answers()[0].response,
            R"({"exePath":"\/opt\/velmora","winPath":"\/usr","sysPath":"\/"})");
}

TEST_F(AppHandlerTest, OpenUrl) {
  std::mutex m;
  std::vector<std::string> opened;
  TJsAppHandler handler(facts_, [&](const std::string& u) {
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

TEST_F(AppHandlerTest, OtherPathsAreDeclined) {
  TJsAppHandler handler(facts_, nullptr);
  for (const char* r : {"App/productname", "app/productName", "app/pathParam", "korvel/x", ""})
    Ask(handler, r, false);
}

}  // namespace
}  // namespace velmora
