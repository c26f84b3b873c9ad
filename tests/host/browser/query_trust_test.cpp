#include "host/browser/query_trust.h"

#include <gtest/gtest.h>

#include "common/utf8.h"
#include "framework/testing/fake_browser.h"
#include "framework/testing/manual_task_runner.h"
#include "router/router_messages.h"

namespace velmora {
namespace {

class AcceptAll final : public QueryHandler {
 public:
  bool OnQuery(const BrowserPtr&, const FramePtr&, int64_t, const std::string&, bool,
               const QueryCallbackPtr& cb) override {
    cb->Success("served");
    return true;
  }
  void OnQueryCanceled(const BrowserPtr&, const FramePtr&, int64_t) override {}
};

TEST(TrustedMainFrameFilter, OnlyTrustedMainFramesAreServed) {
  testing::ManualTaskRunnerScope ui;
  auto trusted = std::make_shared<TrustedOrigins>();
  trusted->AddUrl("https://app.example.com/bench?x=1");
  auto router = HostQueryRouter::New(ui.get());
  router->SetQueryFilter(TrustedMainFrameFilter(trusted));
  router->AddHandler(std::make_shared<AcceptAll>(), false);

  struct Case {
    const char* main_url;
    bool served;
  } cases[] = {
      {"https://app.example.com/other/page", true},
      {"https://app.example.com.attacker.net/", false},
      {"http://app.example.com/", false},
      {"https://app.example.com:8443/", false},
      {"", false},
  };
  int id = 0;
  for (const Case& c : cases) {
    auto browser = std::make_shared<testing::FakeBrowser>(++id, 1, c.main_url);
    RouterQueryMessage q;
    q.frame_id = 1;
    q.is_main_frame = true;
    q.context_id = 1;
    q.request_id = 7;
    q.request = u"app/productname";
    router->OnProcessMessageReceived(browser, ProcessId::kRenderer,
                                     BuildQueryMessage(router->QueryMessageName(), q));
    ui->RunUntilIdle();
    auto sent = browser->TakeSent();
    ASSERT_EQ(sent.size(), 1u) << c.main_url;
    auto answer = ParseAnswerMessage(sent[0].message);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->success, c.served) << c.main_url;
    if (!c.served) {
      EXPECT_EQ(answer->error_code, -1);
      EXPECT_EQ(Utf16ToUtf8(answer->error_message), "The query has been canceled");
    }
  }
}

}  // namespace
}  // namespace velmora
