// The database routes end to end: a query process message through the browser-side
// router to the real handler, its job on the pool, and the answer message back.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/utf8.h"
#include "framework/testing/fake_browser.h"
#include "framework/testing/manual_task_runner.h"
#include "handlers/db/db_handler.h"
#include "router/query_router.h"
#include "router/router_messages.h"
#include "support/db_test_support.h"

namespace velmora::db {
namespace {

TEST(DbRoutesThroughRouter, AnswersReachThePage) {
  ::velmora::testing::ManualTaskRunnerScope ui;
  auto browser = std::make_shared<::velmora::testing::FakeBrowser>(7);
  auto router = HostQueryRouter::New(ui.get());
  ASSERT_TRUE(router);
  auto handler = std::make_shared<DbHandler>(ui.get());
  router->AddHandler(handler, false);

  const Json data = {
      {"connection", *JsonParseStrict(testing::AccessDescription(testing::AccessFixture("typed_jet4.mdb")))},
      {"sql", "SELECT TOP 2 Name, City FROM People ORDER BY ID"}};
  auto ask = [&](int request_id, const std::string& request) {
    RouterQueryMessage q{1, true, 3, request_id, Utf8ToUtf16(request), false};
    EXPECT_TRUE(router->OnProcessMessageReceived(browser, ProcessId::kRenderer,
                                                 BuildQueryMessage(router->QueryMessageName(), q)));
  };
  ask(1, "korvel/database/all?" + JsonWrite(data));
  ask(2, "korvel/database/get?" + JsonWrite(Json{{"connection", data["connection"]}, {"sql", "SELEC"}}));
  ask(3, "Korvel/database/all?" + JsonWrite(data));  // no route of that spelling

  std::vector<RouterAnswerMessage> answers;
  ui->RunUntil([&] {
    for (auto& sent : browser->TakeSent())
      if (auto got = ParseAnswerMessages(sent.message))
        answers.insert(answers.end(), got->begin(), got->end());
    return answers.size() >= 3;
  });
  ASSERT_EQ(answers.size(), 3u);
  std::sort(answers.begin(), answers.end(),
            [](const auto& a, const auto& b) { return a.request_id < b.request_id; });
  EXPECT_TRUE(answers[0].success);
  EXPECT_EQ(Utf16ToUtf8(answers[0].response), R"([["Anna","Berlin"],["Bob","Paris"]])");
  EXPECT_FALSE(answers[1].success);
  EXPECT_EQ(answers[1].error_code, 1001);
  EXPECT_EQ(Utf16ToUtf8(answers[1].error_message).rfind("sql:[SELEC]\r\nmsg:[", 0), 0u);
  EXPECT_FALSE(answers[2].success);
  EXPECT_EQ(answers[2].error_code, -1);
  EXPECT_EQ(router->GetPendingCount(nullptr, nullptr), 0);
}

}  // namespace
}  // namespace velmora::db
