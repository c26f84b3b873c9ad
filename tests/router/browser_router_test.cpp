#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "common/utf8.h"
#include "framework/testing/fake_browser.h"
#include "framework/testing/manual_task_runner.h"
#include "router/query_router.h"
#include "router/request_file.h"
#include "router/router_messages.h"

namespace velmora {
namespace {

using testing::FakeBrowser;
using testing::ManualTaskRunnerScope;

// A handler whose answer to OnQuery is a test's function; remembers callbacks and cancels.
class TestHandler final : public QueryHandler {
 public:
  using OnQueryFn = std::function<bool(int64_t, const std::string&, bool, const QueryCallbackPtr&)>;
  explicit TestHandler(OnQueryFn fn = nullptr) : fn_(std::move(fn)) {}

  bool OnQuery(const BrowserPtr&, const FramePtr& frame, int64_t query_id, const std::string& request,
               bool persistent, const QueryCallbackPtr& callback) override {
    ++queries;
    last_request = request;
    last_frame = frame;
    last_callback = callback;
    last_query_id = query_id;
    return fn_ ? fn_(query_id, request, persistent, callback) : true;
  }
  void OnQueryCanceled(const BrowserPtr&, const FramePtr&, int64_t query_id) override {
    canceled.push_back(query_id);
  }

  int queries = 0;
  std::string last_request;
  FramePtr last_frame;
  QueryCallbackPtr last_callback;
  int64_t last_query_id = 0;
  std::vector<int64_t> canceled;

 private:
  OnQueryFn fn_;
};

class BrowserRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router_ = HostQueryRouter::New(ui_.get());
    ASSERT_TRUE(router_);
  }
  void TearDown() override {
    router_->CancelPending(nullptr, nullptr);
    ui_->RunUntilIdle();
  }

  bool Query(int ctx, int req, const std::u16string& request, bool persistent = false, int64_t frame_id = 1,
             bool is_main = true, const std::shared_ptr<FakeBrowser>& b = nullptr) {
    RouterQueryMessage q{frame_id, is_main, ctx, req, request, persistent};
    return router_->OnProcessMessageReceived(b ? b : browser_, ProcessId::kRenderer,
                                             BuildQueryMessage(router_->QueryMessageName(), q));
  }
  bool Cancel(int ctx, int req) {
    return router_->OnProcessMessageReceived(browser_, ProcessId::kRenderer,
                                             BuildCancelMessage(router_->CancelMessageName(), {ctx, req}));
  }
  std::vector<RouterAnswerMessage> Answers(const std::shared_ptr<FakeBrowser>& b = nullptr) {
    std::vector<RouterAnswerMessage> out;
    for (auto& sent : (b ? b : browser_)->TakeSent()) {
      EXPECT_EQ(sent.target, ProcessId::kRenderer);
      EXPECT_EQ(sent.message.Name(), "cefQueryMsg");
      auto answers = ParseAnswerMessages(sent.message);
      EXPECT_TRUE(answers);
      if (answers) out.insert(out.end(), answers->begin(), answers->end());
    }
    return out;
  }
  static void ExpectCanceled(const RouterAnswerMessage& a, int ctx, int req) {
    EXPECT_FALSE(a.success);
    EXPECT_EQ(a.context_id, ctx);
    EXPECT_EQ(a.request_id, req);
    EXPECT_EQ(a.error_code, -1);
    EXPECT_EQ(a.error_message, u"The query has been canceled");
  }

  ManualTaskRunnerScope ui_;
  std::shared_ptr<FakeBrowser> browser_ = std::make_shared<FakeBrowser>(7);
  std::shared_ptr<HostQueryRouter> router_;
};

TEST_F(BrowserRouterTest, InvalidConfigGivesNoRouter) {
  EXPECT_EQ(HostQueryRouter::New(ui_.get(), {"cefQuery", ""}), nullptr);
}

TEST_F(BrowserRouterTest, NoHandlerAnswersCanceledAtOnce) {
  EXPECT_TRUE(Query(3, 4, u"app/productname"));
  auto answers = Answers();
  ASSERT_EQ(answers.size(), 1u);
  ExpectCanceled(answers[0], 3, 4);
  EXPECT_EQ(router_->GetPendingCount(nullptr, nullptr), 0);
}

TEST_F(BrowserRouterTest, NobodyAcceptingAnswersCanceledEvenIfAHandlerFailedInside) {
  auto h = std::make_shared<TestHandler>([](int64_t, const std::string&, bool, const QueryCallbackPtr& cb) {
    cb->Failure(5, "own failure");
    return false;
  });
  router_->AddHandler(h, false);
  EXPECT_TRUE(Query(1, 1, u"x"));
  ui_->RunUntilIdle();
  auto answers = Answers();
  ASSERT_EQ(answers.size(), 1u);
  ExpectCanceled(answers[0], 1, 1);
}

TEST_F(BrowserRouterTest, FirstAcceptingHandlerWinsAndAddHandlerOrders) {
  auto decline = std::make_shared<TestHandler>([](auto...) { return false; });
  auto first = std::make_shared<TestHandler>();
  auto second = std::make_shared<TestHandler>();
  EXPECT_TRUE(router_->AddHandler(first, false));
  EXPECT_TRUE(router_->AddHandler(second, false));
  EXPECT_FALSE(router_->AddHandler(first, false));
  EXPECT_TRUE(router_->AddHandler(decline, true));  // asked before the others
  EXPECT_TRUE(Query(1, 1, u"same/path"));
  EXPECT_EQ(decline->queries, 1);
  EXPECT_EQ(first->queries, 1);
  EXPECT_EQ(second->queries, 0);
  EXPECT_EQ(router_->GetPendingCount(browser_, first), 1);
  EXPECT_EQ(router_->GetPendingCount(browser_, second), 0);
  EXPECT_EQ(router_->GetPendingCount(nullptr, nullptr), 1);
  EXPECT_TRUE(Answers().empty());
}

TEST_F(BrowserRouterTest, SynchronousSuccessInsideOnQueryIsDeliveredAfterStoring) {
  auto h = std::make_shared<TestHandler>([](int64_t, const std::string&, bool, const QueryCallbackPtr& cb) {
    cb->Success("{\"a\":1}");
    return true;
  });
  router_->AddHandler(h, false);
  Query(2, 9, u"app/productname");
  EXPECT_TRUE(Answers().empty());  // always by a task
  EXPECT_EQ(router_->GetPendingCount(nullptr, h), 1);
  ui_->RunUntilIdle();
  auto answers = Answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].success);
  EXPECT_EQ(answers[0].context_id, 2);
  EXPECT_EQ(answers[0].request_id, 9);
  EXPECT_EQ(answers[0].response, u"{\"a\":1}");
  EXPECT_EQ(router_->GetPendingCount(nullptr, h), 0);
}

TEST_F(BrowserRouterTest, PersistentQueryAnsweredThreeTimesThenFailed) {
  auto h = std::make_shared<TestHandler>();
  router_->AddHandler(h, false);
  Query(1, 1, u"stream", true);
  auto cb = h->last_callback;
  for (int i = 0; i < 3; ++i) cb->Success("tick" + std::to_string(i));
  ui_->RunUntilIdle();
  EXPECT_EQ(router_->GetPendingCount(nullptr, h), 1);
  cb->Failure(9, "done");
  cb->Success("late");
  ui_->RunUntilIdle();
  auto answers = Answers();
  ASSERT_EQ(answers.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(answers[i].success);
    EXPECT_EQ(answers[i].response, Utf8ToUtf16("tick" + std::to_string(i)));
  }
  EXPECT_FALSE(answers[3].success);
  EXPECT_EQ(answers[3].error_code, 9);
  EXPECT_EQ(router_->GetPendingCount(nullptr, h), 0);
}

TEST_F(BrowserRouterTest, NonPersistentSecondSuccessIsDropped) {
  auto h = std::make_shared<TestHandler>();
  router_->AddHandler(h, false);
  Query(1, 1, u"x");
  h->last_callback->Success("one");
  h->last_callback->Success("two");
  h->last_callback->Failure(1, "three");
  ui_->RunUntilIdle();
  EXPECT_EQ(Answers().size(), 1u);
}

TEST_F(BrowserRouterTest, CancelMessageWithRequestZeroCancelsTheWholeContextSilently) {
  auto h = std::make_shared<TestHandler>();
  router_->AddHandler(h, false);
  Query(1, 1, u"a");
  Query(1, 2, u"b");
  Query(2, 3, u"c");
  EXPECT_FALSE(Cancel(1, 0));
  EXPECT_EQ(h->canceled.size(), 2u);
  EXPECT_EQ(router_->GetPendingCount(browser_, nullptr), 1);
  EXPECT_FALSE(Cancel(2, 99));  // no such request: nothing
  EXPECT_EQ(router_->GetPendingCount(browser_, nullptr), 1);
  EXPECT_FALSE(Cancel(2, 3));
  EXPECT_EQ(h->canceled.size(), 3u);
  ui_->RunUntilIdle();
  EXPECT_TRUE(Answers().empty());
  EXPECT_EQ(router_->GetPendingCount(nullptr, nullptr), 0);
}

TEST_F(BrowserRouterTest, MainFrameNavigationCancelsSubFrameDoesNot) {
  auto h = std::make_shared<TestHandler>();
  router_->AddHandler(h, false);
  auto sub = browser_->AddFrame(42);
  Query(1, 1, u"a", false, 42, false);
  EXPECT_EQ(h->last_frame, sub);
  Query(1, 2, u"b");
  EXPECT_EQ(h->last_frame, browser_->MainFrame());
  router_->OnBeforeBrowse(browser_, sub);
  EXPECT_EQ(router_->GetPendingCount(browser_, nullptr), 2);
  router_->OnBeforeBrowse(browser_, browser_->MainFrame());
  EXPECT_EQ(router_->GetPendingCount(browser_, nullptr), 0);
  EXPECT_EQ(h->canceled.size(), 2u);
  ui_->RunUntilIdle();
  EXPECT_TRUE(Answers().empty());
}

TEST_F(BrowserRouterTest, AQueryOfAFrameTheBrowserKeepsNoRecordOfIsRefused) {
  // The host keeps a bounded number of frame records; beyond them it knows no frame.
  auto h = std::make_shared<TestHandler>();
  router_->AddHandler(h, false);
  Query(1, 1, u"a", false, 4242, false);
  EXPECT_EQ(h->queries, 0);
  EXPECT_EQ(router_->GetPendingCount(browser_, nullptr), 0);
  ui_->RunUntilIdle();
  auto answers = Answers();
  ASSERT_EQ(answers.size(), 1u);
  ExpectCanceled(answers[0], 1, 1);
}

TEST_F(BrowserRouterTest, CloseAndProcessDeathCancelOnlyThatBrowserSilently) {
  auto other = std::make_shared<FakeBrowser>(8);
  auto h = std::make_shared<TestHandler>();
  router_->AddHandler(h, false);
  Query(1, 1, u"a");
  Query(1, 1, u"a", false, 1, true, other);
  router_->OnBeforeClose(browser_);
  EXPECT_EQ(router_->GetPendingCount(browser_, nullptr), 0);
  EXPECT_EQ(router_->GetPendingCount(other, nullptr), 1);
  router_->OnRenderProcessTerminated(other);
  EXPECT_EQ(router_->GetPendingCount(nullptr, nullptr), 0);
  EXPECT_EQ(h->canceled.size(), 2u);
  ui_->RunUntilIdle();
  EXPECT_TRUE(Answers().empty());
  EXPECT_TRUE(Answers(other).empty());
}

TEST_F(BrowserRouterTest, RemoveHandlerNotifiesThePages) {
  auto h = std::make_shared<TestHandler>();
  auto keep = std::make_shared<TestHandler>([](auto...) { return false; });
  router_->AddHandler(h, false);
  router_->AddHandler(keep, false);
  Query(1, 1, u"a");
  Query(1, 2, u"b");
  EXPECT_TRUE(router_->RemoveHandler(h));
  EXPECT_FALSE(router_->RemoveHandler(h));
  EXPECT_EQ(h->canceled.size(), 2u);
  auto answers = Answers();
  ASSERT_EQ(answers.size(), 2u);
  for (const auto& a : answers) ExpectCanceled(a, 1, a.request_id);
  // A late answer from the removed handler reaches nobody.
  h->last_callback->Success("late");
  ui_->RunUntilIdle();
  EXPECT_TRUE(Answers().empty());
}

TEST_F(BrowserRouterTest, LateSuccessFromAPoolThreadAfterCancelReachesNobody) {
  auto h = std::make_shared<TestHandler>();
  router_->AddHandler(h, false);
  Query(1, 1, u"slow");
  QueryCallbackPtr cb = h->last_callback;
  Cancel(1, 1);
  std::thread([cb] { cb->Success("too late"); }).join();
  ui_->RunUntilIdle();
  EXPECT_TRUE(Answers().empty());
}

TEST_F(BrowserRouterTest, AnswersFromOtherThreadsHopToTheUiThread) {
  auto h = std::make_shared<TestHandler>();
  router_->AddHandler(h, false);
  Query(1, 1, u"a");
  QueryCallbackPtr first = h->last_callback;
  Query(1, 2, u"b");
  QueryCallbackPtr second = h->last_callback;
  std::thread([&] {
    first->Success("\xE4\xB8\xAD");
    second->Failure(1001, "bad");
  }).join();
  EXPECT_TRUE(Answers().empty());
  ui_->RunUntilIdle();
  auto answers = Answers();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0].success);
  EXPECT_EQ(answers[0].response, u"\u4e2d");
  EXPECT_EQ(answers[1].error_code, 1001);
  EXPECT_EQ(answers[1].error_message, u"bad");
}

// The answers that reach the UI thread before it delivers leave together: one message
// per browser, in the order they were given, whichever thread gave them; answers of
// settled queries are left out. Large answers are split over messages, order kept.
TEST_F(BrowserRouterTest, AnswersOfOneDeliveryLeaveAsOneMessagePerBrowserInOrder) {
  auto h = std::make_shared<TestHandler>();
  router_->AddHandler(h, false);
  auto other = std::make_shared<FakeBrowser>(8);
  std::vector<QueryCallbackPtr> cb;
  for (int req = 1; req <= 4; ++req) {
    Query(1, req, u"q", req == 3);
    cb.push_back(h->last_callback);
  }
  Query(2, 9, u"q", false, 1, true, other);
  QueryCallbackPtr other_cb = h->last_callback;
  std::thread([&] {
    cb[3]->Success("four");
    cb[2]->Success("three.1");
  }).join();
  cb[0]->Failure(1001, "one");
  other_cb->Success("other");
  std::thread([&] {
    cb[2]->Success("three.2");
    cb[1]->Success("two");
    cb[1]->Success("two again");  // settled by the first: dropped
  }).join();
  ui_->RunUntilIdle();
  auto sent = browser_->TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  auto answers = ParseAnswerMessages(sent[0].message);
  ASSERT_TRUE(answers);
  std::vector<std::pair<int32_t, std::u16string>> got;
  for (const auto& a : *answers) got.emplace_back(a.request_id, a.success ? a.response : a.error_message);
  const std::vector<std::pair<int32_t, std::u16string>> expected = {
      {4, u"four"}, {3, u"three.1"}, {1, u"one"}, {3, u"three.2"}, {2, u"two"}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ((*answers)[2].error_code, 1001);
  auto to_other = Answers(other);
  ASSERT_EQ(to_other.size(), 1u);
  EXPECT_EQ(to_other[0].request_id, 9);

  // 100 Ki units each: two fit under the cap of one message, a third does not.
  const std::string big(100 * 1024, 'x');
  std::vector<QueryCallbackPtr> big_cb;
  for (int req = 11; req <= 15; ++req) {
    Query(1, req, u"big");
    big_cb.push_back(h->last_callback);
  }
  std::thread([&] {
    for (const auto& c : big_cb) c->Success(big);
  }).join();
  ui_->RunUntilIdle();
  std::vector<size_t> per_message;
  std::vector<int32_t> order;
  for (const auto& m : browser_->TakeSent()) {
    auto parsed = ParseAnswerMessages(m.message);
    ASSERT_TRUE(parsed);
    per_message.push_back(parsed->size());
    for (const auto& a : *parsed) {
      order.push_back(a.request_id);
      EXPECT_EQ(a.response.size(), big.size());
    }
  }
  EXPECT_EQ(per_message, (std::vector<size_t>{2, 2, 1}));
  EXPECT_EQ(order, (std::vector<int32_t>{11, 12, 13, 14, 15}));
}

TEST_F(BrowserRouterTest, ThreadAnswerGivenInsideOnQueryWaitsForTheQueryToBeStored) {
  // A handler whose answer comes from a thread before OnQuery returns: the answer must
  // not be lost for want of a query.
  auto h = std::make_shared<TestHandler>([](int64_t, const std::string&, bool, const QueryCallbackPtr& cb) {
    std::thread([cb] { cb->Success("early"); }).join();
    return true;
  });
  router_->AddHandler(h, false);
  Query(1, 1, u"a");
  ui_->RunUntilIdle();
  auto answers = Answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].response, u"early");
  EXPECT_EQ(router_->GetPendingCount(nullptr, nullptr), 0);
}

TEST_F(BrowserRouterTest, CancelPendingFromAnotherThreadIsPostedAndNotifies) {
  auto h = std::make_shared<TestHandler>();
  router_->AddHandler(h, false);
  Query(1, 1, u"a");
  std::thread([&] { router_->CancelPending(nullptr, nullptr); }).join();
  EXPECT_EQ(router_->GetPendingCount(nullptr, nullptr), 1);
  ui_->RunUntilIdle();
  EXPECT_EQ(router_->GetPendingCount(nullptr, nullptr), 0);
  auto answers = Answers();
  ASSERT_EQ(answers.size(), 1u);
  ExpectCanceled(answers[0], 1, 1);
}

TEST_F(BrowserRouterTest, UntrustedBrowserIsAnsweredCanceledWithoutAskingHandlers) {
  auto h = std::make_shared<TestHandler>();
  router_->AddHandler(h, false);
  router_->SetQueryFilter(
      [](Browser& b) { return b.GetMainFrame()->GetUrl().rfind("https://app.test/", 0) == 0; });
  browser_->MainFrame()->SetUrl("https://evil.test/");
  EXPECT_TRUE(Query(1, 1, u"app/productname"));
  EXPECT_EQ(h->queries, 0);
  auto answers = Answers();
  ASSERT_EQ(answers.size(), 1u);
  ExpectCanceled(answers[0], 1, 1);
  browser_->MainFrame()->SetUrl("https://app.test/bench");
  Query(1, 2, u"app/productname");
  EXPECT_EQ(h->queries, 1);
}

TEST_F(BrowserRouterTest, RequestTextReachesHandlersAsUtf8) {
  auto h = std::make_shared<TestHandler>();
  router_->AddHandler(h, false);
  Query(1, 1, std::u16string(u"a?\u4e2d\xD800\0z", 6));
  EXPECT_EQ(h->last_request, std::string("a?\xE4\xB8\xAD\xEF\xBF\xBD\0z", 10));
}

// A request is at most 64 MiB as UTF-8 (the page's cefQuery refuses a larger one): a
// larger one is dropped with a log line, neither offered nor answered, whether it came
// in the message or in a request file (which is not read then). Below the limit a
// request file's text is the request.
TEST_F(BrowserRouterTest, RequestsOverTheLimitAreDroppedWithALogLine) {
  auto h = std::make_shared<TestHandler>();
  router_->AddHandler(h, false);
  auto file_query = [&](int req, UniqueFd file) {
    RouterQueryMessage q{1, true, 1, req, u"", false};
    return router_->OnProcessMessageReceived(
        browser_, ProcessId::kRenderer,
        BuildQueryFileMessage(router_->QueryFileMessageName(), q, std::move(file)));
  };

  ::testing::internal::CaptureStderr();
  // Fewer units than the limit has bytes, but three bytes each as UTF-8.
  EXPECT_TRUE(Query(1, 1, std::u16string(kMaxRequestBytes / 3 + 1, u'\u4e2d')));
  UniqueFd sparse(::memfd_create("test", MFD_CLOEXEC));
  ASSERT_EQ(::ftruncate(sparse.get(), static_cast<off_t>(kMaxRequestBytes) + 1), 0);
  EXPECT_TRUE(file_query(2, std::move(sparse)));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(h->queries, 0);
  EXPECT_TRUE(Answers().empty());
  EXPECT_NE(log.find("request 1 of context 1 dropped: 67108866 bytes as UTF-8, over the limit of 67108864"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("request 2 of context 1 dropped: 67108865 bytes as UTF-8, over the limit of 67108864"),
            std::string::npos)
      << log;

  std::string error;
  std::optional<UniqueFd> file = WriteRequestFile(u"app/x?{\"a\":\"\u4e2d\"}", error);
  ASSERT_TRUE(file) << error;
  EXPECT_TRUE(file_query(3, std::move(*file)));
  EXPECT_EQ(h->queries, 1);
  EXPECT_EQ(h->last_request, "app/x?{\"a\":\"\xE4\xB8\xAD\"}");
  EXPECT_EQ(router_->GetPendingCount(browser_, nullptr), 1);
}

TEST_F(BrowserRouterTest, MessageResultsAndMalformedMessages) {
  auto h = std::make_shared<TestHandler>();
  router_->AddHandler(h, false);
  EXPECT_TRUE(Query(1, 1, u"a"));
  EXPECT_FALSE(Cancel(1, 1));
  EXPECT_FALSE(router_->OnProcessMessageReceived(browser_, ProcessId::kRenderer, ProcessMessage("other")));
  ProcessMessage short_query("cefQueryMsg");
  short_query.AddInt(1);
  EXPECT_TRUE(router_->OnProcessMessageReceived(browser_, ProcessId::kRenderer, short_query));
  EXPECT_EQ(h->queries, 1);
  EXPECT_EQ(router_->GetPendingCount(nullptr, nullptr), 0);
}

// The web process sends the queries of one delivery's callbacks together: each is
// offered on its own, in order, and one refused (a frame the browser does not know) is
// answered without holding back the others.
TEST_F(BrowserRouterTest, QueriesSharingAMessageAreOfferedEachInOrder) {
  std::vector<std::string> offered;
  auto h =
      std::make_shared<TestHandler>([&](int64_t, const std::string& request, bool, const QueryCallbackPtr&) {
        offered.push_back(request);
        return true;
      });
  router_->AddHandler(h, false);
  ProcessMessage m = BuildQueryMessage(router_->QueryMessageName(), {1, true, 1, 1, u"a", false});
  AddQuery(m, {99, false, 1, 2, u"unknown frame", false});
  AddQuery(m, {1, true, 1, 3, u"c", true});
  EXPECT_TRUE(router_->OnProcessMessageReceived(browser_, ProcessId::kRenderer, m));
  EXPECT_EQ(offered, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(router_->GetPendingCount(nullptr, nullptr), 2);
  auto answers = Answers();
  ASSERT_EQ(answers.size(), 1u);
  ExpectCanceled(answers[0], 1, 2);
}

TEST_F(BrowserRouterTest, ShutdownCancelsEverythingWithNotice) {
  auto h = std::make_shared<TestHandler>();
  router_->AddHandler(h, false);
  Query(1, 1, u"a", true);
  Query(2, 5, u"b");
  router_->CancelPending(nullptr, nullptr);
  EXPECT_EQ(h->canceled.size(), 2u);
  EXPECT_EQ(Answers().size(), 2u);
  EXPECT_EQ(router_->GetPendingCount(nullptr, nullptr), 0);
}

TEST_F(BrowserRouterTest, AnswersAfterTheRouterIsGoneAreDropped) {
  auto h = std::make_shared<TestHandler>();
  router_->AddHandler(h, false);
  Query(1, 1, u"a");
  QueryCallbackPtr cb = h->last_callback;
  router_->CancelPending(nullptr, nullptr);
  Answers();
  router_.reset();
  cb->Success("x");
  std::thread([cb] { cb->Failure(1, "y"); }).join();
  ui_->RunUntilIdle();
  EXPECT_TRUE(Answers().empty());
  router_ = HostQueryRouter::New(ui_.get());  // for TearDown
}

}  // namespace
}  // namespace velmora
