#include "engines/http/simple_http_control.h"

#include "continuation_recorder.h"
#include "engines/http/charset_decode.h"
#include "engines/http/form_encoding.h"
#include "support/test_http_server.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace velmora::http {
namespace {

using velmora::testing::WaitUntil;

using namespace std::chrono_literals;
using testing::ContinuationRecorder;
using testing::HttpOutcome;
using testing::StallingPort;
using testing::TestHttpServer;
using Clock = std::chrono::steady_clock;

TestHttpServer& Server() {
  static TestHttpServer server;
  return server;
}

std::unique_ptr<SimpleHttpControl::HttpTask> MakeTask(const std::string& url,
                                                      std::shared_ptr<ContinuationRecorder> rec,
                                                      const std::string& method = "GET") {
  auto task = std::make_unique<SimpleHttpControl::HttpTask>();
  task->request.url = url;
  task->request.method = method;
  task->cont = std::move(rec);
  return task;
}

HttpOutcome RunOne(SimpleHttpControl& engine, std::unique_ptr<SimpleHttpControl::HttpTask> task) {
  auto rec = std::make_shared<ContinuationRecorder>();
  task->cont = rec;
  engine.PostRequest(std::move(task));
  EXPECT_TRUE(rec->WaitFor(1));
  auto all = rec->Outcomes();
  return all.empty() ? HttpOutcome{} : all.front();
}

// The echo answer's header value (first match, any letter case), or "<none>".
std::string EchoHeader(const nlohmann::json& echo, const std::string& name) {
  for (const auto& h : echo["headers"]) {
    std::string n = h[0];
    if (std::equal(n.begin(), n.end(), name.begin(), name.end(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      return h[1];
    }
  }
  return "<none>";
}

TEST(FormEncoding, EncodesUtf8WithPlusForSpace) {
  EXPECT_EQ(FormEncode("aZ09*-._ ~!/%&=\xC3\xA9"), "aZ09*-._+%7E%21%2F%25%26%3D%C3%A9");
  EXPECT_EQ(FormBody({"a=1 2", "b=x=y&z", "bare word", "=v"}), "a=1+2&b=x%3Dy%26z&bare+word&=v");
  EXPECT_EQ(FormBody({}), "");
}

TEST(CharsetDecode, ReadsDeclaredCharsetAndRepairsBadUtf8) {
  EXPECT_EQ(CharsetOf("text/plain; charset=\"GBK\""), "GBK");
  EXPECT_EQ(CharsetOf("text/plain;foo=1; Charset = utf-8 "), "utf-8");
  EXPECT_EQ(CharsetOf("application/json"), "");
  EXPECT_EQ(DecodeBody("\xD6\xD0", "gbk"), "\xE4\xB8\xAD");
  EXPECT_EQ(DecodeBody("a\xFF"
                       "b",
                       ""),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(DecodeBody("plain", "no-such-charset"), "plain");
}

TEST(SimpleHttpControl, SettingsStoreTheirFallbacksForZeroOrLess) {
  SimpleHttpControl engine;
  EXPECT_EQ(engine.MaxConnectionCount(), 8);
  EXPECT_EQ(engine.ConnectTimeout(), 60000);
  EXPECT_EQ(engine.ReadTimeout(), 60000);
  EXPECT_EQ(engine.WorkerCount(), 0);
  engine.SetMaxConnectionCount(0);
  engine.SetConnectTimeout(-1);
  engine.SetReadTimeout(0);
  EXPECT_EQ(engine.MaxConnectionCount(), 16);
  EXPECT_EQ(engine.ConnectTimeout(), 15000);
  EXPECT_EQ(engine.ReadTimeout(), 60000);
  engine.SetConnectTimeout(250);
  EXPECT_EQ(engine.ConnectTimeout(), 250);
}

TEST(SimpleHttpControl, SendsMethodBodyAndHeadersByContentType) {
  struct Case {
    const char* name;
    const char* method;
    const char* content_type;  // nullptr: not set
    const char* sent_method;
    const char* sent_type;
    const char* sent_body;
  };
  const Case cases[] = {
      {"get sends no body", "GET", nullptr, "GET", "<none>", ""},
      {"post sends a form", "POST", nullptr, "POST", "application/x-www-form-urlencoded",
       "a=1+2&b=%C3%A9%26x&flag"},
      {"any other method posts", "PUT", nullptr, "POST", "application/x-www-form-urlencoded",
       "a=1+2&b=%C3%A9%26x&flag"},
      {"html type becomes a form", "POST", "text/html", "POST", "application/x-www-form-urlencoded",
       "a=1+2&b=%C3%A9%26x&flag"},
      {"json sends the raw text", "POST", "application/json", "POST", "application/json",
       "{\"k\":\"\xC3\xA9\"}"},
      {"json with charset is a form", "POST", "application/json; charset=utf-8", "POST",
       "application/json; charset=utf-8", "a=1+2&b=%C3%A9%26x&flag"},
      {"other types keep theirs", "POST", "text/plain", "POST", "text/plain", "a=1+2&b=%C3%A9%26x&flag"},
  };
  SimpleHttpControl engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto task = MakeTask(Server().Url("/echo?q=1"), nullptr, c.method);
    if (c.content_type != nullptr) task->request.SetContentType(c.content_type);
    task->data = {"a=1 2", "b=\xC3\xA9&x", "flag"};
    task->string_data = "{\"k\":\"\xC3\xA9\"}";
    const HttpOutcome out = RunOne(engine, std::move(task));
    ASSERT_TRUE(out.success) << out.error;
    EXPECT_EQ(out.code, 200);
    const auto echo = nlohmann::json::parse(out.data);
    EXPECT_EQ(echo["method"], c.sent_method);
    EXPECT_EQ(echo["query"], "q=1");
    EXPECT_EQ(EchoHeader(echo, "Content-Type"), c.sent_type);
    EXPECT_EQ(echo["body"], c.sent_body);
  }
}

TEST(SimpleHttpControl, SendsAgentRecognisedFieldsAndCustomLines) {
  SimpleHttpControl engine;
  engine.SetGlobalAgent("velmora-test/1");
  auto task = MakeTask(Server().Url("/echo"), nullptr);
  ASSERT_TRUE(task->request.SetField("referer", "http://example.invalid/"));
  ASSERT_FALSE(task->request.SetField("X-Token", "t"));
  task->request.AddCustomHeader("X-Token", "secret-1");
  auto echo = nlohmann::json::parse(RunOne(engine, std::move(task)).data);
  EXPECT_EQ(EchoHeader(echo, "User-Agent"), "velmora-test/1");
  EXPECT_EQ(EchoHeader(echo, "Referer"), "http://example.invalid/");
  EXPECT_EQ(EchoHeader(echo, "X-Token"), "secret-1");
  EXPECT_EQ(EchoHeader(echo, "Cookie"), "<none>");

  // A task's own agent wins over the engine's.
  task = MakeTask(Server().Url("/echo"), nullptr);
  task->request.SetUserAgent("own/2");
  echo = nlohmann::json::parse(RunOne(engine, std::move(task)).data);
  EXPECT_EQ(EchoHeader(echo, "User-Agent"), "own/2");
}

TEST(SimpleHttpControl, StatusesFollowTheContinuationRules) {
  SimpleHttpControl engine;
  HttpOutcome out = RunOne(engine, MakeTask(Server().Url("/status?code=404"), nullptr));
  EXPECT_FALSE(out.success);
  EXPECT_TRUE(out.connect_failed);
  EXPECT_EQ(out.code, 0);
  EXPECT_TRUE(out.headers.empty());
  EXPECT_EQ(out.data, "");
  EXPECT_EQ(out.error, "HTTP/1.1 404 Not Found");

  out = RunOne(engine, MakeTask(Server().Url("/status?code=500"), nullptr, "POST"));
  EXPECT_FALSE(out.success);
  EXPECT_EQ(out.error, "HTTP/1.1 500 Internal Server Error");

  for (int code : {301, 302, 400}) {
    SCOPED_TRACE(code);
    out = RunOne(engine, MakeTask(Server().Url("/status?code=" + std::to_string(code)), nullptr));
    EXPECT_TRUE(out.success);
    EXPECT_EQ(out.code, code);
    EXPECT_EQ(out.data, "");  // redirects are not followed and their body is not read
    EXPECT_EQ(out.error, "");
    const bool has_location =
        std::find(out.headers.begin(), out.headers.end(), "Location: /target") != out.headers.end();
    EXPECT_EQ(has_location, code != 400);
  }

  out = RunOne(engine, MakeTask(Server().Url("/cookies"), nullptr));
  EXPECT_TRUE(out.success);
  EXPECT_EQ(std::count(out.headers.begin(), out.headers.end(), "Set-Cookie: a=1; Path=/"), 1);
  EXPECT_EQ(std::count(out.headers.begin(), out.headers.end(), "Set-Cookie: b=2"), 1);
  for (const auto& h : out.headers) EXPECT_NE(h.rfind("HTTP/", 0), 0u) << "status line among headers";
}

TEST(SimpleHttpControl, DecodesCompressedAndDeclaredCharsetBodies) {
  SimpleHttpControl engine;
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += "compressed answer \xC3\xA9 ";
  HttpOutcome out = RunOne(engine, MakeTask(Server().Url("/gzip"), nullptr));
  EXPECT_TRUE(out.success);
  EXPECT_EQ(out.data, expected);
  EXPECT_NE(std::find(out.headers.begin(), out.headers.end(), "Content-Encoding: gzip"), out.headers.end());

  out = RunOne(engine, MakeTask(Server().Url("/deflate"), nullptr));
  expected.clear();
  for (int i = 0; i < 40; ++i) expected += "deflated answer ";
  EXPECT_EQ(out.data, expected);

  out = RunOne(engine, MakeTask(Server().Url("/gbk"), nullptr));
  EXPECT_EQ(out.data, "\xE4\xB8\xAD\xE6\x96\x87");
}

TEST(SimpleHttpControl, TransportFailuresAndTimeOuts) {
  SimpleHttpControl engine;
  {
    StallingPort stalled;
    auto task = MakeTask("http://127.0.0.1:" + std::to_string(stalled.Port()) + "/", nullptr);
    task->connect_timeout = 400;
    const auto start = Clock::now();
    const HttpOutcome out = RunOne(engine, std::move(task));
    EXPECT_FALSE(out.success);
    EXPECT_EQ(out.code, 0);
    EXPECT_NE(out.error.find("imeout"), std::string::npos) << out.error;
    EXPECT_LT(Clock::now() - start, 3s);
  }
  {
    auto task = MakeTask(Server().Url("/slow?ms=3000"), nullptr);
    task->read_timeout = 300;
    const auto start = Clock::now();
    const HttpOutcome out = RunOne(engine, std::move(task));
    EXPECT_FALSE(out.success);
    EXPECT_EQ(out.error, "Read timed out.");
    EXPECT_LT(Clock::now() - start, 2s);
  }
  {
    // Data arriving every 100 ms keeps a 300 ms read time-out from firing.
    auto task = MakeTask(Server().Url("/drip?chunks=8&ms=100"), nullptr);
    task->read_timeout = 300;
    const HttpOutcome out = RunOne(engine, std::move(task));
    EXPECT_TRUE(out.success) << out.error;
    EXPECT_EQ(out.data, "xxxxxxxx");
  }
  {
    const HttpOutcome out =
        RunOne(engine, MakeTask("http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/", nullptr));
    EXPECT_FALSE(out.success);
    EXPECT_TRUE(out.connect_failed);
    EXPECT_NE(out.error.find("onnect"), std::string::npos) << out.error;
  }
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "not a url"}) {
    const HttpOutcome out = RunOne(engine, MakeTask(url, nullptr));
    EXPECT_FALSE(out.success) << url;
    EXPECT_FALSE(out.error.empty()) << url;
  }
}

// A task that waits behind busy threads gets a thread of its own within a second, even
// when the only busy thread is held by a server that never finishes; at the maximum
// it waits.
TEST(SimpleHttpControl, AWaitingTaskGetsANewThreadSoonWhileThePoolIsBelowItsMaximum) {
  SimpleHttpControl engine;  // the default growth
  engine.SetMaxConnectionCount(2);
  auto held = std::make_shared<ContinuationRecorder>();
  engine.PostRequest(MakeTask(Server().Url("/trickle?id=grow1&ms=1000"), held));
  ASSERT_TRUE(WaitUntil([&] { return engine.WorkerCount() == 1; }, 2s));
  std::this_thread::sleep_for(300ms);  // the thread is held
  auto start = Clock::now();
  EXPECT_TRUE(RunOne(engine, MakeTask(Server().Url("/size?n=10"), nullptr)).success);
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(engine.WorkerCount(), 2);

  // Both threads held: the pool is at its maximum, so the next task waits.
  engine.PostRequest(MakeTask(Server().Url("/trickle?id=grow2&ms=1000"), held));
  std::this_thread::sleep_for(300ms);
  auto waiting = std::make_shared<ContinuationRecorder>();
  engine.PostRequest(MakeTask(Server().Url("/size?n=10"), waiting));
  EXPECT_FALSE(waiting->WaitFor(1, 1500ms));
  EXPECT_EQ(engine.WorkerCount(), 2);
  engine.Finalize();
  EXPECT_EQ(held->Count(), 2u);
  EXPECT_EQ(waiting->Count(), 0u);
}

TEST(SimpleHttpControl, PoolNeverExceedsItsMaximum) {
  SimpleHttpControl engine;
  engine.SetMaxConnectionCount(3);
  auto rec = std::make_shared<ContinuationRecorder>();
  for (int i = 0; i < 60; ++i) engine.PostRequest(MakeTask(Server().Url("/slow?ms=100"), rec));
  int highest = 0;
  WaitUntil(
      [&] {
        highest = std::max(highest, engine.WorkerCount());
        return rec->Count() >= 60;
      },
      10s, 5ms);
  EXPECT_EQ(rec->Count(), 60u);
  EXPECT_EQ(highest, 3);
  for (const auto& out : rec->Outcomes()) EXPECT_TRUE(out.success) << out.error;
}

TEST(SimpleHttpControl, IdleThreadsEndAndNewTasksStartAgain) {
  SimpleHttpControl engine(true, {}, {.idle_end_ms = 300});
  EXPECT_TRUE(RunOne(engine, MakeTask(Server().Url("/size?n=10"), nullptr)).success);
  EXPECT_TRUE(WaitUntil([&] { return engine.WorkerCount() == 0; }, 2s));
  EXPECT_TRUE(RunOne(engine, MakeTask(Server().Url("/size?n=10"), nullptr)).success);
}

TEST(SimpleHttpControl, IdleThreadTakesANewTaskAtOnce) {
  SimpleHttpControl engine;  // the default timings
  EXPECT_TRUE(RunOne(engine, MakeTask(Server().Url("/size?n=10"), nullptr)).success);
  std::this_thread::sleep_for(150ms);  // the thread is now waiting for work
  const auto start = Clock::now();
  EXPECT_TRUE(RunOne(engine, MakeTask(Server().Url("/size?n=10"), nullptr)).success);
  EXPECT_LT(Clock::now() - start, 600ms);
  EXPECT_EQ(engine.WorkerCount(), 1);
}

TEST(SimpleHttpControl, FinalizeAbortsASlowDownloadAndDropsQueuedTasks) {
  SimpleHttpControl engine;
  engine.SetMaxConnectionCount(1);
  auto running = std::make_shared<ContinuationRecorder>();
  auto queued = std::make_shared<ContinuationRecorder>();
  engine.PostRequest(MakeTask(Server().Url("/drip?chunks=200&ms=50"), running));
  ASSERT_TRUE(WaitUntil([&] { return engine.WorkerCount() == 1; }, 2s));
  std::this_thread::sleep_for(300ms);
  engine.PostRequest(MakeTask(Server().Url("/size"), queued));
  engine.PostRequest(MakeTask(Server().Url("/size"), queued));
  const auto start = Clock::now();
  engine.Finalize();
  EXPECT_LT(Clock::now() - start, 1500ms);
  ASSERT_EQ(running->Count(), 1u);
  const HttpOutcome out = running->Outcomes().front();
  EXPECT_FALSE(out.success);
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.error, "Operation aborted.");
  EXPECT_EQ(queued->Count(), 0u);
  EXPECT_EQ(engine.WorkerCount(), 0);

  engine.PostRequest(MakeTask(Server().Url("/size"), queued));  // after shutdown: dropped
  EXPECT_EQ(queued->Count(), 0u);
}

// When the server saw the client close the connection of /trickle?id=..., or null.
nlohmann::json ClosedAt(SimpleHttpControl& engine, const std::string& id) {
  const HttpOutcome out = RunOne(engine, MakeTask(Server().Url("/closed?id=" + id), nullptr));
  return out.success ? nlohmann::json::parse(out.data)["closed"] : nlohmann::json();
}

TEST(SimpleHttpControl, AnswerBodiesAreCappedHoweverTheyArrive) {
  SimpleHttpControl engine(true, {.max_body_bytes = 1000});
  const std::string over = "Answer body exceeds 1000 bytes (http.maxBodyBytes).";
  struct Case {
    const char* path;
    const char* error;  // empty: the body arrives whole
  } cases[] = {
      {"/size?n=1000", ""},
      {"/size?n=1001", over.c_str()},        // a declared length above the cap
      {"/endless?chunk=300", over.c_str()},  // chunked, without end
      {"/gzip", over.c_str()},               // 60 bytes that inflate to 1,050
      {"/size?n=10", ""},                    // the client goes on after a refusal
  };
  for (const Case& c : cases) {
    const HttpOutcome out = RunOne(engine, MakeTask(Server().Url(c.path), nullptr));
    EXPECT_EQ(out.success, c.error[0] == '\0') << c.path << ": " << out.error;
    EXPECT_EQ(out.error, c.error) << c.path;
    if (out.success) {
      EXPECT_EQ(out.data.size(), c.path == std::string("/size?n=10") ? 10u : 1000u);
    }
  }
  EXPECT_EQ(SimpleHttpControl().RequestLimits().max_body_bytes, 128LL * 1024 * 1024);
}

// The read time-out never fires while a byte comes every 100 ms; the overall one does,
// unless the task's own longer time-out raises it.
TEST(SimpleHttpControl, TheOverallTimeOutEndsATransferThatKeepsTrickling) {
  SimpleHttpControl engine(true, {.total_timeout_ms = 800});
  auto task = MakeTask(Server().Url("/drip?chunks=100&ms=100"), nullptr);
  task->read_timeout = 300;
  const auto start = Clock::now();
  HttpOutcome out = RunOne(engine, std::move(task));
  EXPECT_FALSE(out.success);
  EXPECT_EQ(out.error, "Request exceeded its overall time-out of 800 ms (http.totalTimeout).");
  EXPECT_LT(Clock::now() - start, 2s);

  task = MakeTask(Server().Url("/drip?chunks=15&ms=100"), nullptr);
  task->read_timeout = 3000;
  out = RunOne(engine, std::move(task));
  EXPECT_TRUE(out.success) << out.error;
  EXPECT_EQ(out.data, std::string(15, 'x'));
  EXPECT_EQ(SimpleHttpControl().RequestLimits().total_timeout_ms, 600000);
}

TEST(SimpleHttpControl, AStoppedTaskAbortsItsTransferAndClosesItsConnection) {
  SimpleHttpControl engine;
  auto rec = std::make_shared<ContinuationRecorder>();
  auto task = MakeTask(Server().Url("/trickle?id=stop1&ms=100"), rec);
  task->stop = std::make_shared<StopSignal>();
  const StopSignalPtr stop = task->stop;
  engine.PostRequest(std::move(task));
  std::this_thread::sleep_for(500ms);  // bytes are trickling
  EXPECT_EQ(rec->Count(), 0u);
  const double stopped_at =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  stop->Stop();
  ASSERT_TRUE(rec->WaitFor(1, 1s));
  EXPECT_EQ(rec->Outcomes().front().error, "Operation aborted.");
  nlohmann::json closed;
  EXPECT_TRUE(WaitUntil([&] { return !(closed = ClosedAt(engine, "stop1")).is_null(); }, 1s));
  if (!closed.is_null()) {
    EXPECT_LT(closed.get<double>() - stopped_at, 1.0);
  }

  // A task stopped before a thread takes it is never sent.
  task = MakeTask(Server().Url("/trickle?id=stop2&ms=100"), nullptr);
  task->stop = std::make_shared<StopSignal>();
  task->stop->Stop();
  const auto start = Clock::now();
  EXPECT_EQ(RunOne(engine, std::move(task)).error, "Operation aborted.");
  EXPECT_LT(Clock::now() - start, 500ms);
  EXPECT_TRUE(RunOne(engine, MakeTask(Server().Url("/size?n=10"), nullptr)).success);
}

}  // namespace
}  // namespace velmora::http
