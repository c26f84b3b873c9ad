#include "handlers/service/service_handler.h"

#include "common/json_text.h"
#include "common/utf8.h"
#include "framework/testing/fake_browser.h"
#include "framework/testing/manual_task_runner.h"
#include "router/query_router.h"
#include "router/router_messages.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::FakeBrowser;
using testing::ManualTaskRunnerScope;

// Pages are fake browsers; every query goes through the real router to the relay.
class ServiceRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router_ = HostQueryRouter::New(ui_.get());
    ASSERT_TRUE(router_);
    relay_ = std::make_shared<ServiceHandler>();
    router_->AddHandler(relay_, false);
  }
  void TearDown() override {
    router_->CancelPending(nullptr, nullptr);
    ui_->RunUntilIdle();
  }

  void Send(const std::shared_ptr<FakeBrowser>& page, int req, const std::string& request,
            bool persistent = false) {
    RouterQueryMessage q{1, true, 1, req, Utf8ToUtf16(request), persistent};
    ASSERT_TRUE(router_->OnProcessMessageReceived(page, ProcessId::kRenderer,
                                                  BuildQueryMessage(router_->QueryMessageName(), q)));
  }
  void CancelQuery(const std::shared_ptr<FakeBrowser>& page, int req) {
    router_->OnProcessMessageReceived(page, ProcessId::kRenderer,
                                      BuildCancelMessage(router_->CancelMessageName(), {1, req}));
  }
  // Collects the answers a page has received so far, waiting up to `timeout` for `count` of them.
  std::vector<RouterAnswerMessage> Answers(const std::shared_ptr<FakeBrowser>& page, size_t count = 1,
                                           std::chrono::milliseconds timeout = 5s) {
    auto& got = received_[page.get()];
    ui_->RunUntil(
        [&] {
          for (auto& sent : page->TakeSent()) {
            if (auto answers = ParseAnswerMessages(sent.message))
              got.insert(got.end(), answers->begin(), answers->end());
          }
          return got.size() >= count;
        },
        timeout);
    std::vector<RouterAnswerMessage> out;
    out.swap(got);
    return out;
  }
  // The query id the relay gave the service page in its last relayed request.
  static int64_t RelayedId(const RouterAnswerMessage& a) {
    return Json::parse(Utf16ToUtf8(a.response))["query_id"].get<int64_t>();
  }
  static std::string Text(const RouterAnswerMessage& a) {
    return Utf16ToUtf8(a.success ? a.response : a.error_message);
  }
  // Registers `uri` from the service page with request id req.
  void Register(const std::shared_ptr<FakeBrowser>& page, int req, const std::string& uri) {
    Send(page, req, std::string(kServiceHandlePrefix) + uri, true);
  }

  ManualTaskRunnerScope ui_;
  std::shared_ptr<HostQueryRouter> router_;
  std::shared_ptr<ServiceHandler> relay_;
  std::shared_ptr<FakeBrowser> service_ = std::make_shared<FakeBrowser>(1);
  std::shared_ptr<FakeBrowser> client_ = std::make_shared<FakeBrowser>(2);
  std::map<FakeBrowser*, std::vector<RouterAnswerMessage>> received_;
};

TEST_F(ServiceRelayTest, RelaysAndResolves) {
  Register(service_, 1, "calc");
  Send(client_, 10, R"(calc?{"a":1,"t":"\u00e9/"})");
  auto relayed = Answers(service_);
  ASSERT_EQ(relayed.size(), 1u);
  ASSERT_TRUE(relayed[0].success);
  EXPECT_EQ(relayed[0].request_id, 1);
  const int64_t n = RelayedId(relayed[0]);
  EXPECT_EQ(Text(relayed[0]),
            R"({"query_id":)" + std::to_string(n) + R"(,"request":{"a":1,"t":"\u00e9\/"}})");

  Send(client_, 11, "#/service/aborted?{\"query_id\":" + std::to_string(n) + "}");
  auto abort_test = Answers(client_);
  ASSERT_EQ(abort_test.size(), 1u);
  EXPECT_EQ(Text(abort_test[0]), "0");

  Send(service_, 2, "#/service/resolve/?{\"query_id\":" + std::to_string(n) + R"(,"response":{"sum":1}})");
  auto answers = Answers(client_);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].success);
  EXPECT_EQ(answers[0].request_id, 10);
  EXPECT_EQ(Text(answers[0]), R"({"sum":1})");
  auto done = Answers(service_);  // the resolving query gets an empty success
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].request_id, 2);
  EXPECT_EQ(Text(done[0]), "");

  // Answered: the abort test says so, and a second resolve reaches nobody.
  Send(client_, 12, "#/service/aborted?{\"query_id\":" + std::to_string(n) + "}");
  EXPECT_EQ(Text(Answers(client_)[0]), "1");
  Send(service_, 3, "#/service/resolve/?{\"query_id\":" + std::to_string(n) + R"(,"response":"again"})");
  EXPECT_EQ(Answers(service_).size(), 1u);
  EXPECT_TRUE(Answers(client_, 1, 200ms).empty());
}

TEST_F(ServiceRelayTest, RelayWithoutDataRejectAndMissingResponse) {
  Register(service_, 1, "calc");
  Send(client_, 10, "calc");
  auto relayed = Answers(service_);
  ASSERT_EQ(relayed.size(), 1u);
  const int64_t first = RelayedId(relayed[0]);
  EXPECT_EQ(Text(relayed[0]), R"({"query_id":)" + std::to_string(first) + R"(,"request":null})");

  Send(service_, 2,
       "#/service/reject/?{\"query_id\":" + std::to_string(first) + R"(,"code":5,"message":"x"})");
  auto answers = Answers(client_);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].success);
  EXPECT_EQ(answers[0].error_code, 5);
  EXPECT_EQ(Text(answers[0]), "x");
  Answers(service_);

  Send(client_, 11, "calc?");
  const int64_t second = RelayedId(Answers(service_)[0]);
  Send(service_, 3, "#/service/resolve/?{\"query_id\":" + std::to_string(second) + "}");
  answers = Answers(client_);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(Text(answers[0]), "null");
}

TEST_F(ServiceRelayTest, CancelledClientAndRegistrationCounts) {
  Register(service_, 1, "calc");
  Register(service_, 2, "calc");
  EXPECT_EQ(relay_->RegistrationCount("calc"), 2);
  Send(client_, 10, R"(calc?{"x":1})");
  auto relayed = Answers(service_, 2);
  ASSERT_EQ(relayed.size(), 2u) << "both registrations receive the request";
  EXPECT_EQ(RelayedId(relayed[0]), RelayedId(relayed[1]));
  const int64_t n = RelayedId(relayed[0]);

  CancelQuery(client_, 10);  // the page itself cancels: no answer is sent to it
  Send(client_, 11, "#/service/aborted?{\"query_id\":" + std::to_string(n) + "}");
  EXPECT_EQ(Text(Answers(client_)[0]), "1");

  CancelQuery(service_, 1);
  EXPECT_EQ(relay_->RegistrationCount("calc"), 1);
  Send(client_, 12, "calc");
  EXPECT_EQ(Answers(service_).size(), 1u) << "the remaining registration still relays";
  CancelQuery(service_, 2);
  EXPECT_EQ(relay_->RegistrationCount("calc"), 0);
  Send(client_, 13, "calc");  // no longer claimed: the router answers the cancel failure
  auto answers = Answers(client_);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].request_id, 13);
  EXPECT_EQ(answers[0].error_code, -1);
}

TEST_F(ServiceRelayTest, UrisAreCaseSensitiveAndAbortTestNeedsAnId) {
  Register(service_, 1, "calc");
  Send(client_, 10, "Calc?{}");
  auto answers = Answers(client_);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].error_code, -1);
  Send(client_, 11, "#/service/aborted?{}");
  answers = Answers(client_);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].error_code, -1) << "an abort test without query_id is not claimed";
  EXPECT_TRUE(Answers(service_, 1, 200ms).empty());
}

TEST_F(ServiceRelayTest, MisuseIsAnsweredWithMinusTwo) {
  struct Case {
    const char* request;
    bool persistent;
    const char* message;
  };
  const Case cases[] = {
      {"#/service/handle/calc", false, "persistent must true."},
      {"#/service/handle/", true, "service uri is empty."},
      {"#/service/resolve/?{\"query_id\":1}", true, "persistent must false."},
      {"#/service/reject/?{\"query_id\":1}", true, "persistent must false."},
      {"#/service/resolve/", false, "missing request data"},
      {"#/service/reject/?{bad", false, "missing request data"},
  };
  int req = 1;
  for (const Case& c : cases) {
    Send(client_, req++, c.request, c.persistent);
    auto answers = Answers(client_);
    ASSERT_EQ(answers.size(), 1u) << c.request;
    EXPECT_FALSE(answers[0].success) << c.request;
    EXPECT_EQ(answers[0].error_code, -2) << c.request;
    EXPECT_EQ(Text(answers[0]), c.message) << c.request;
  }
  EXPECT_EQ(relay_->RegistrationCount("calc"), 0);
  // A resolve for an id nobody waits for is carried out quietly.
  Send(client_, req, "#/service/resolve/?{\"query_id\":424242,\"response\":1}");
  auto answers = Answers(client_);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].success);
}

}  // namespace
}  // namespace velmora
