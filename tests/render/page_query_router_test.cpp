#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/utf8.h"
#include "fake_render_browser.h"
#include "render/page_query_router.h"
#include "render/page_task.h"
#include "render/render_process_handler.h"
#include "router/request_file.h"
#include "router/router_messages.h"
#include "support/js_test_context.h"

namespace velmora::render {
namespace {

using testing::FakeRenderBrowser;
using testing::JsTestContext;

class RendererRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router_ = PageQueryRouter::New(DefaultRouterConfig(), tasks_);
    router_->OnContextCreated(browser_, {0x1234567800000009LL, true}, main_.get());
    router_->OnContextCreated(browser_, {77, false}, frame_.get());
    main_.Eval("var log = [];");
    frame_.Eval("var log = [];");
  }
  // The query message sent last, parsed.
  RouterQueryMessage LastQuery() {
    EXPECT_FALSE(browser_->sent.empty());
    EXPECT_EQ(browser_->sent.back().Name(), "cefQueryMsg");
    auto q = ParseQueryMessage(browser_->sent.back());
    EXPECT_TRUE(q.has_value());
    return q.value_or(RouterQueryMessage{});
  }
  // Sends cefQuery({options}) from ctx; the query message it made.
  RouterQueryMessage Send(JsTestContext& ctx, const std::string& options) {
    ctx.Eval("cefQuery({" + options + "})");
    return LastQuery();
  }
  // One message answering each query with its text, in order.
  void AnswerTogether(const std::vector<std::pair<RouterQueryMessage, std::u16string>>& answers) {
    ProcessMessage m("cefQueryMsg");
    for (const auto& [q, response] : answers) AddSuccessAnswer(m, q.context_id, q.request_id, response);
    EXPECT_TRUE(router_->OnProcessMessageReceived(browser_, ProcessId::kBrowser, m));
  }
  void Answer(const RouterQueryMessage& q, std::u16string response) {
    EXPECT_TRUE(router_->OnProcessMessageReceived(
        browser_, ProcessId::kBrowser,
        BuildSuccessAnswer("cefQueryMsg", q.context_id, q.request_id, std::move(response))));
  }
  void Fail(const RouterQueryMessage& q, int code, std::u16string message) {
    EXPECT_TRUE(router_->OnProcessMessageReceived(
        browser_, ProcessId::kBrowser,
        BuildFailureAnswer("cefQueryMsg", q.context_id, q.request_id, code, std::move(message))));
  }

  ManualPageTaskQueue tasks_;
  std::shared_ptr<FakeRenderBrowser> browser_ = std::make_shared<FakeRenderBrowser>(5);
  JsTestContext main_;
  JsTestContext frame_;
  std::shared_ptr<PageQueryRouter> router_;
};

TEST_F(RendererRouterTest, ArgumentErrorsThrowExactTextsAndSendNothing) {
  const std::string single_object = "THROWN: Invalid arguments; expecting a single object";
  const std::string single_integer = "THROWN: Invalid arguments; expecting a single integer";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cefQuery('x')", single_object},
      {"cefQuery()", single_object},
      {"cefQuery({}, {})", single_object},
      {"cefQuery(null)", single_object},
      {"cefQuery({})",
       "THROWN: Invalid arguments; object member 'request' is required and must have type string"},
      {"cefQuery({request: 5})",
       "THROWN: Invalid arguments; object member 'request' is required and must have type string"},
      {"cefQuery({request: 'x', onSuccess: 1})",
       "THROWN: Invalid arguments; object member 'onSuccess' must have type function"},
      {"cefQuery({request: 'x', onSuccess: undefined})",
       "THROWN: Invalid arguments; object member 'onSuccess' must have type function"},
      {"cefQuery({request: 'x', onFailure: 1})",
       "THROWN: Invalid arguments; object member 'onFailure' must have type function"},
      {"cefQuery({request: 'x', persistent: 'yes'})",
       "THROWN: Invalid arguments; object member 'persistent' must have type boolean"},
      // the first failing check wins
      {"cefQuery({request: 1, onFailure: 1, persistent: 1})",
       "THROWN: Invalid arguments; object member 'request' is required and must have type string"},
      {"cefQuery({request: 'x', onFailure: 1, persistent: 1})",
       "THROWN: Invalid arguments; object member 'onFailure' must have type function"},
      {"cefQueryCancel('1')", single_integer},
      {"cefQueryCancel()", single_integer},
      {"cefQueryCancel(1.5)", single_integer},
      {"cefQueryCancel(1, 2)", single_integer},
      {"cefQueryCancel(0)", "false"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(main_.EvalText(script), expected) << script;
  EXPECT_TRUE(browser_->sent.empty());
  EXPECT_EQ(router_->GetPendingCount(nullptr, main_.get()), 0);
}

// A request is at most 64 MiB as UTF-8, checked after the arguments; one longer than a
// query message carries leaves in a request file holding its text.
TEST_F(RendererRouterTest, RequestSizeIsLimitedAndALongRequestTravelsInAFile) {
  const std::string too_long =
      "THROWN: Invalid arguments; 'request' is longer than 64 MiB (67108864 bytes as UTF-8)";
  // 64 Mi + 1 units; and fewer units than that, but three bytes each as UTF-8.
  main_.Eval("var big = 'x'.repeat(67108865); var wide = '\\u4e2d'.repeat(22369622);");
  EXPECT_EQ(main_.EvalText("cefQuery({request: big})"), too_long);
  EXPECT_EQ(main_.EvalText("cefQuery({request: wide, persistent: true})"), too_long);
  EXPECT_EQ(main_.EvalText("cefQuery({request: big, onSuccess: 1})"),
            "THROWN: Invalid arguments; object member 'onSuccess' must have type function");
  main_.Eval("big = wide = null;");
  EXPECT_TRUE(browser_->sent.empty());
  EXPECT_EQ(router_->GetPendingCount(nullptr, main_.get()), 0);

  main_.Eval("var long = 'a?' + '\\u4e2d'.repeat(300000) + '\\ud83d\\ude00';");
  const int id = std::stoi(main_.EvalText("cefQuery({request: long})"));
  ASSERT_EQ(browser_->sent.size(), 1u);
  const ProcessMessage& m = browser_->sent.back();
  EXPECT_EQ(m.Name(), "cefQueryFileMsg");
  std::optional<RouterQueryMessage> q = ParseQueryFileMessage(m);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->request_id, id);
  std::string error;
  std::optional<std::string> text = ReadRequestFile(m.File(), kMaxRequestBytes, error);
  ASSERT_TRUE(text) << error;
  std::string expected = "a?";
  for (int i = 0; i < 300000; ++i) expected += "\xE4\xB8\xAD";
  EXPECT_EQ(*text, expected + "\xF0\x9F\x98\x80");
  EXPECT_EQ(router_->GetPendingCount(nullptr, main_.get()), 1);
}

TEST_F(RendererRouterTest, FunctionsAreFixedAndHidden) {
  EXPECT_EQ(main_.EvalText("cefQuery = cefQueryCancel = 1; delete cefQuery; delete cefQueryCancel;"
                           "typeof cefQuery + typeof cefQueryCancel"),
            "functionfunction");
  EXPECT_EQ(main_.EvalText("Object.keys(this).join()"), "log");
}

TEST_F(RendererRouterTest, QueryMessageCarriesFrameContextRequestAndTextExactly) {
  main_.Eval("var r = '\\u0000a\\ud800\\u6c49';");
  const int first = std::stoi(main_.EvalText("cefQuery({request: r})"));
  RouterQueryMessage q = LastQuery();
  EXPECT_GT(first, 0);
  EXPECT_EQ(q.frame_id, 0x1234567800000009LL);
  EXPECT_TRUE(q.is_main_frame);
  EXPECT_GT(q.context_id, 0);
  EXPECT_EQ(q.request_id, first);
  EXPECT_EQ(q.request, (std::u16string{0, u'a', 0xD800, 0x6C49}));
  EXPECT_FALSE(q.persistent);

  // Ids are unique across contexts; each context has its own context id.
  const int second = std::stoi(frame_.EvalText("cefQuery({request: 'y', persistent: true})"));
  RouterQueryMessage q2 = LastQuery();
  EXPECT_NE(second, first);
  EXPECT_NE(q2.context_id, q.context_id);
  EXPECT_EQ(q2.frame_id, 77);
  EXPECT_FALSE(q2.is_main_frame);
  EXPECT_TRUE(q2.persistent);
  EXPECT_EQ(router_->GetPendingCount(browser_.get(), main_.get()), 1);
  EXPECT_EQ(router_->GetPendingCount(nullptr, nullptr), 2);
}

TEST_F(RendererRouterTest, AnswersRunAsPageTasksInTheirContext) {
  main_.Eval(
      "cefQuery({request: 'a', onSuccess: function (s) { log.push('ok:' + s + ':' + (this === undefined || "
      "this === globalThis)); }})");
  RouterQueryMessage a = LastQuery();
  main_.Eval(
      "cefQuery({request: 'b', onFailure: function (c, m) { log.push('fail:' + c + ':' + m + ':' + typeof "
      "c); }})");
  RouterQueryMessage b = LastQuery();
  main_.Eval("cefQuery({request: 'c'})");
  RouterQueryMessage c = LastQuery();

  Answer(a, std::u16string(u"\u6c49\0x", 3));
  Fail(b, 1001, u"bad");
  Answer(c, u"nobody listens");
  EXPECT_EQ(main_.EvalText("log.length"), "0");  // not inside the message dispatch
  EXPECT_EQ(tasks_.RunPending(), 3u);
  EXPECT_EQ(main_.EvalText("log.join('|')"),
            std::string("ok:\xE6\xB1\x89") + '\0' + "x:true|fail:1001:bad:number");
  EXPECT_EQ(router_->GetPendingCount(nullptr, nullptr), 0);

  // A second answer for a settled request is ignored.
  Answer(a, u"again");
  tasks_.RunPending();
  EXPECT_EQ(main_.EvalText("log.length"), "2");
}

// Answers reach the page unit for unit, whatever they hold: a large ASCII JSON text with
// escapes (given to the page as an 8-bit string), the same with a NUL, and with Chinese
// characters and a lone surrogate (16-bit strings).
TEST_F(RendererRouterTest, LargeAnswersReachThePageUnitForUnit) {
  main_.Eval(
      "var got = []; function hash(s) { var h = 0; for (var i = 0; i < s.length; i++) h = (h * 31 + "
      "s.charCodeAt(i)) | 0; return h; }");
  std::u16string ascii = u"{\"rows\":[";
  for (int i = 0; ascii.size() < 700000; ++i)
    ascii += u"[\"\\u4e2d\\u6587 " + std::u16string(1, u'a' + i % 26) + u"\",1.25,null],";
  ascii += u"[]],\"done\":false}";
  std::u16string with_nul = ascii;
  with_nul[5] = u'\0';
  std::u16string wide = ascii;
  wide[7] = u'\u4e2d';
  wide[9] = u'\xD800';
  auto hash = [](const std::u16string& s) {
    int32_t h = 0;
    for (char16_t c : s) h = static_cast<int32_t>(static_cast<uint32_t>(h) * 31u + c);
    return h;
  };
  std::vector<RouterQueryMessage> queries;
  for (int i = 0; i < 3; ++i)
    queries.push_back(
        Send(main_, "request: 'big', onSuccess: function (s) { got.push(s.length + ':' + hash(s)); }"));
  Answer(queries[0], ascii);
  Answer(queries[1], with_nul);
  Answer(queries[2], wide);
  EXPECT_EQ(tasks_.RunPending(), 3u);
  std::string want;
  for (const std::u16string* answer : {&ascii, &with_nul, &wide})
    want += (want.empty() ? "" : ",") + std::to_string(answer->size()) + ":" + std::to_string(hash(*answer));
  EXPECT_EQ(main_.EvalText("got.join()"), want);
}

// The host sends the answers of one turn in one message: each still runs as a task of
// its own page, in the order of the message, with its promise continuations after it.
TEST_F(RendererRouterTest, AnswersSharingAMessageRunAsSeparateTasksInOrder) {
  const std::string callbacks =
      "onSuccess: function (s) { log.push(s); Promise.resolve().then(function () { log.push('mt'); }); },"
      " onFailure: function (c, m) { log.push(c + m); }";
  main_.Eval("cefQuery({request: 'a', " + callbacks + "})");
  RouterQueryMessage a = LastQuery();
  frame_.Eval("cefQuery({request: 'b', " + callbacks + "})");
  RouterQueryMessage b = LastQuery();
  main_.Eval("cefQuery({request: 'p', persistent: true, " + callbacks + "})");
  RouterQueryMessage p = LastQuery();
  main_.Eval("cefQuery({request: 'c', " + callbacks + "})");
  RouterQueryMessage c = LastQuery();

  ProcessMessage m = BuildSuccessAnswer("cefQueryMsg", p.context_id, p.request_id, u"p1");
  AddSuccessAnswer(m, a.context_id, a.request_id, u"a");
  AddFailureAnswer(m, b.context_id, b.request_id, 7, u"b");
  AddSuccessAnswer(m, p.context_id, p.request_id, u"p2");
  AddSuccessAnswer(m, a.context_id, a.request_id, u"a again");  // settled: nobody listens
  AddSuccessAnswer(m, c.context_id, c.request_id, u"c");
  EXPECT_TRUE(router_->OnProcessMessageReceived(browser_, ProcessId::kBrowser, m));
  EXPECT_EQ(tasks_.size(), 6u);
  EXPECT_EQ(tasks_.RunPending(), 6u);
  EXPECT_EQ(main_.EvalText("log.join()"), "p1,mt,a,mt,p2,mt,c,mt");
  EXPECT_EQ(frame_.EvalText("log.join()"), "7b");
  EXPECT_EQ(router_->GetPendingCount(nullptr, nullptr), 1);  // the persistent one
}

// Queries the callbacks of one answer message send leave together, after the last of
// those callbacks ran, in the order sent; a query sent outside a callback leaves at once,
// and a cancel never overtakes a held query. Answers dropped with their context still
// let the held queries go.
TEST_F(RendererRouterTest, QueriesSentByTheCallbacksOfOneMessageLeaveTogether) {
  const std::string next = "onSuccess: function (s) { log.push(s); cefQuery({request: 'after ' + s}); }";
  RouterQueryMessage a = Send(main_, "request: 'a', " + next);
  RouterQueryMessage b = Send(frame_, "request: 'b', " + next);
  RouterQueryMessage c = Send(main_, "request: 'c', " + next);
  EXPECT_EQ(browser_->sent.size(), 3u);  // each at once: no answer was running

  AnswerTogether({{a, u"a"}, {b, u"b"}, {c, u"c"}});
  tasks_.RunPending();
  ASSERT_EQ(browser_->sent.size(), 4u);
  auto queries = ParseQueryMessages(browser_->sent.back());
  ASSERT_TRUE(queries.has_value());
  ASSERT_EQ(queries->size(), 3u);
  EXPECT_EQ((*queries)[0].request, u"after a");
  EXPECT_EQ((*queries)[1].request, u"after b");
  EXPECT_EQ((*queries)[1].context_id, b.context_id);
  EXPECT_EQ((*queries)[2].request, u"after c");

  // A callback sending many: messages of at most 32 queries, all in order.
  RouterQueryMessage many = Send(main_,
                                 "request: 'many', onSuccess: function () { for (var i = 0; i < 40; i++) "
                                 "cefQuery({request: 'q' + i}); }");
  const size_t sent_before = browser_->sent.size();
  Answer(many, u"go");
  tasks_.RunPending();
  ASSERT_EQ(browser_->sent.size(), sent_before + 2);
  std::vector<std::u16string> requests;
  for (size_t i = sent_before; i < browser_->sent.size(); ++i) {
    auto part = ParseQueryMessages(browser_->sent[i]);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->size(), i == sent_before ? 32u : 8u);
    for (const auto& q : *part) requests.push_back(q.request);
  }
  ASSERT_EQ(requests.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(requests[i], u"q" + Utf8ToUtf16(std::to_string(i)));

  // A cancel sent by a callback lets the queries held before it go first.
  const std::string cancel =
      "onSuccess: function (s) { var id = cefQuery({request: 'x'}); cefQueryCancel(id); }";
  RouterQueryMessage d = Send(main_, "request: 'd', " + cancel);
  RouterQueryMessage e = Send(main_, "request: 'e', onSuccess: function () {}");
  const size_t before = browser_->sent.size();
  AnswerTogether({{d, u"d"}, {e, u"e"}});
  tasks_.RunPending();
  ASSERT_EQ(browser_->sent.size(), before + 2);
  EXPECT_EQ(ParseQueryMessage(browser_->sent[before]).value_or(RouterQueryMessage{}).request, u"x");
  EXPECT_EQ(browser_->sent[before + 1].Name(), "cefQueryCancelMsg");

  // The frame's answer task is dropped before it ran (its page went): the query held by
  // the main context's callback still leaves when that callback ends.
  RouterQueryMessage f = Send(main_, "request: 'f', " + next);
  RouterQueryMessage g = Send(frame_, "request: 'g', " + next);
  AnswerTogether({{f, u"f"}, {g, u"g"}});
  ASSERT_EQ(tasks_.size(), 2u);
  tasks_.ForgetContext(frame_.get());
  EXPECT_EQ(tasks_.RunPending(), 1u);
  EXPECT_EQ(LastQuery().request, u"after f");
}

TEST_F(RendererRouterTest, PersistentQueryAnsweredManyTimesUntilFailure) {
  main_.Eval(
      "cefQuery({request: 'p', persistent: true, onSuccess: function (s) { log.push(s); },"
      " onFailure: function (c, m) { log.push(c + m); }})");
  RouterQueryMessage q = LastQuery();
  Answer(q, u"1");
  Answer(q, u"2");
  Answer(q, u"3");
  Fail(q, -1, u"end");
  Answer(q, u"late");
  tasks_.RunPending();
  EXPECT_EQ(main_.EvalText("log.join()"), "1,2,3,-1end");
  EXPECT_EQ(router_->GetPendingCount(nullptr, nullptr), 0);
}

TEST_F(RendererRouterTest, CancelOnlyPendingRequestsOfTheCallingContext) {
  const std::string id =
      main_.EvalText("cefQuery({request: 'x', onSuccess: function () { log.push('ran'); }})");
  RouterQueryMessage q = LastQuery();
  browser_->sent.clear();
  EXPECT_EQ(frame_.EvalText("cefQueryCancel(" + id + ")"), "false");  // not the frame's request
  EXPECT_TRUE(browser_->sent.empty());
  EXPECT_EQ(main_.EvalText("cefQueryCancel(" + id + ")"), "true");
  ASSERT_EQ(browser_->sent.size(), 1u);
  EXPECT_EQ(browser_->sent[0].Name(), "cefQueryCancelMsg");
  auto c = ParseCancelMessage(browser_->sent[0]);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->context_id, q.context_id);
  EXPECT_EQ(c->request_id, q.request_id);
  EXPECT_EQ(main_.EvalText("cefQueryCancel(" + id + ")"), "false");
  EXPECT_EQ(browser_->sent.size(), 1u);
  Answer(q, u"late");
  tasks_.RunPending();
  EXPECT_EQ(main_.EvalText("log.length"), "0");
}

TEST_F(RendererRouterTest, ContextReleaseCancelsItsRequestsWithOneMessageAndDropsAnswers) {
  main_.Eval(
      "cefQuery({request: '1', onSuccess: function () { log.push('x'); }, onFailure: function () { "
      "log.push('y'); }});");
  RouterQueryMessage q1 = LastQuery();
  main_.Eval("cefQuery({request: '2', persistent: true, onSuccess: function () { log.push('x'); }});");
  RouterQueryMessage q2 = LastQuery();
  frame_.Eval("cefQuery({request: '3', onSuccess: function (s) { log.push(s); }});");
  RouterQueryMessage q3 = LastQuery();

  Answer(q1, u"queued before the release");
  browser_->sent.clear();
  router_->OnContextReleased(browser_, {}, main_.get());
  ASSERT_EQ(browser_->sent.size(), 1u);
  auto c = ParseCancelMessage(browser_->sent[0]);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->context_id, q1.context_id);
  EXPECT_EQ(c->request_id, 0);
  Answer(q2, u"after");
  Answer(q3, u"frame ok");
  tasks_.RunPending();
  EXPECT_EQ(main_.EvalText("log.length"), "0");
  EXPECT_EQ(frame_.EvalText("log.join()"), "frame ok");  // the other context is untouched
  EXPECT_EQ(router_->GetPendingCount(nullptr, nullptr), 0);

  // A second release, and the release of a context that never used the router, send nothing.
  browser_->sent.clear();
  router_->OnContextReleased(browser_, {}, main_.get());
  JsTestContext unused;
  router_->OnContextCreated(browser_, {1, false}, unused.get());
  router_->OnContextReleased(browser_, {1, false}, unused.get());
  EXPECT_TRUE(browser_->sent.empty());
}

// The host keeps things for a context beyond single queries: a context that used the
// router reports its release even when all its queries have been answered.
TEST_F(RendererRouterTest, ContextReleaseIsReportedWithNothingPending) {
  main_.Eval("cefQuery({request: '1', onSuccess: function (s) { log.push(s); }});");
  RouterQueryMessage q = LastQuery();
  Answer(q, u"done");
  tasks_.RunPending();
  EXPECT_EQ(main_.EvalText("log.join()"), "done");
  browser_->sent.clear();
  router_->OnContextReleased(browser_, {}, main_.get());
  ASSERT_EQ(browser_->sent.size(), 1u);
  auto c = ParseCancelMessage(browser_->sent[0]);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->context_id, q.context_id);
  EXPECT_EQ(c->request_id, 0);
}

TEST_F(RendererRouterTest, OtherMessagesAreNotTheRoutersAndBadConfigGivesNoRouter) {
  EXPECT_FALSE(router_->OnProcessMessageReceived(browser_, ProcessId::kBrowser, ProcessMessage("other")));
  QueryRouterConfig config;
  config.js_cancel_function.clear();
  EXPECT_EQ(PageQueryRouter::New(config, tasks_), nullptr);
}

TEST_F(RendererRouterTest, DestructionDropsPendingRequestsAndReportsTheirNumber) {
  main_.Eval(
      "cefQuery({request: 'a', onFailure: function () { log.push('called'); }});"
      "cefQuery({request: 'b', persistent: true});");
  browser_->sent.clear();
  ::testing::internal::CaptureStderr();
  router_.reset();
  const std::string diagnostic = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(diagnostic.find("有2条消息未注销"), std::string::npos) << diagnostic;
  EXPECT_TRUE(browser_->sent.empty());
  tasks_.RunPending();
  EXPECT_EQ(main_.EvalText("log.length"), "0");
  EXPECT_EQ(main_.EvalText("typeof cefQuery({request: 'after'})"), "undefined");  // router gone: inert
}

// The process handler: query functions and the loader in one context, and release order.
TEST(RenderProcessHandler, InjectsAllThreeFunctionsAndReleasesTheContext) {
  ManualPageTaskQueue tasks;
  auto browser = std::make_shared<FakeRenderBrowser>(3);
  {
    RenderProcessHandler handler(ModuleEnvironment{tasks, nullptr, {}});
    JsTestContext page;
    handler.OnContextCreated(browser, {1, true}, page.get());
    EXPECT_EQ(page.EvalText("[typeof cefQuery, typeof cefQueryCancel, typeof cefRequire].join()"),
              "function,function,function");
    page.Eval("var log = []; cefQuery({request: 'q', onSuccess: function (s) { log.push(s); }});");
    auto q = ParseQueryMessage(browser->sent.back());
    ASSERT_TRUE(q);
    EXPECT_TRUE(handler.OnProcessMessageReceived(
        browser, ProcessId::kBrowser,
        BuildSuccessAnswer("cefQueryMsg", q->context_id, q->request_id, u"late")));
    EXPECT_EQ(tasks.size(), 1u);
    handler.OnContextReleased(browser, {1, true}, page.get());
    EXPECT_EQ(tasks.size(), 0u);  // its queued callbacks went with it
    EXPECT_EQ(browser->sent.back().Name(), "cefQueryCancelMsg");
    EXPECT_EQ(handler.Router().GetPendingCount(nullptr, nullptr), 0);
  }
}

}  // namespace
}  // namespace velmora::render
