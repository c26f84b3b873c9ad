#include "handlers/simplehttp/simple_http_handler.h"

#include "handlers/simplehttp/http_request_options.h"
#include "router/testing/recording_callback.h"
#include "support/test_http_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::RecordingCallBack;
using testing::TestHttpServer;

TestHttpServer& Server() {
  static TestHttpServer server;
  return server;
}

TEST(HttpRequestOptions, BuildsTheUrlFromItsParts) {
  struct Case {
    const char* options;
    const char* url;
  };
  const Case cases[] = {
      {R"({"url":"http://x/y?z","protocol":"https","host":"ignored"})", "http://x/y?z"},
      {R"({"protocol":"https","host":"h","port":"443","path":"/a","params":"b=1"})", "https://h/a?b=1"},
      {R"({"protocol":"https","host":"h","port":"8443","path":"/a"})", "https://h:8443/a"},
      {R"({"protocol":"HTTP","host":"h","port":80,"path":"/"})", "HTTP://h/"},
      {R"({"protocol":"http","host":"h","port":"443"})", "http://h:443"},
      {R"({"protocol":"ftp","host":"h","port":"21","params":""})", "ftp://h"},
      {R"({"url":"","protocol":"http","host":"h","path":"/p"})", "http://h/p"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildRequestUrl(Json::parse(c.options)), c.url) << c.options;
  }
  for (const char* bad : {R"({"host":"h"})", R"({"protocol":"http","host":""})", "[]"}) {
    EXPECT_THROW(BuildRequestUrl(Json::parse(bad)), std::invalid_argument) << bad;
  }
}

TEST(HttpRequestOptions, SplitsDataIntoFormLines) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(SplitFormLines("a=1&b=2"), (Lines{"a=1", "b=2"}));
  EXPECT_EQ(SplitFormLines("  a=hello world & b=2"), (Lines{"a=hello", "world", "b=2"}));
  EXPECT_EQ(SplitFormLines(R"("a=x y"&b="q")"), (Lines{"a=x y", "b=\"q\""}));
  EXPECT_EQ(SplitFormLines(R"("say ""hi"""&c)"), (Lines{"say \"hi\"", "c"}));
  EXPECT_EQ(SplitFormLines("a&&b&"), (Lines{"a", "", "b", ""}));
  EXPECT_EQ(SplitFormLines(""), Lines{});
}

TEST(HttpRequestOptions, HeadersAndBodies) {
  http::SimpleHttpControl::HttpTask task;
  ApplyRequestOptions(Json::parse(R"({"url":"http://h/","connectTimeout":5,"readTimeout":"7",
      "headers":{"content-type":"application/json","x-num":12,"ACCEPT":"a/b"},"data":"{\"k\":1}"})"),
                      task);
  EXPECT_EQ(task.request.ContentType(), "application/json");
  EXPECT_EQ(task.request.Field("Accept"), "a/b");
  EXPECT_EQ(task.request.HeaderLines(),
            (std::vector<std::string>{"Accept: a/b", "Content-Type: application/json", "x-num: 12"}));
  EXPECT_EQ(task.connect_timeout, 5);
  EXPECT_EQ(task.read_timeout, 7);
  EXPECT_EQ(task.string_data, "{\"k\":1}");
  EXPECT_TRUE(task.data.empty());

  http::SimpleHttpControl::HttpTask charset;
  ApplyRequestOptions(
      Json::parse(R"({"url":"http://h/","headers":{"Content-Type":"application/json; charset=utf-8"},
      "data":"a=1&b=2"})"),
      charset);
  EXPECT_EQ(charset.data, (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(charset.string_data, "");

  // Without "headers" the body options still apply; jsonData wins over data.
  http::SimpleHttpControl::HttpTask form;
  ApplyRequestOptions(
      Json::parse(R"({"url":"http://h/","jsonData":{"b":"x y","a":2,"n":null},"data":"z=1"})"), form);
  EXPECT_EQ(form.data, (std::vector<std::string>{"b=x y", "a=2", "n="}));
  EXPECT_EQ(form.connect_timeout, 0);
}

TEST(HttpRequestOptions, AnswerObjectMergesHeaderLines) {
  const Json answer = HttpAnswerObject(200,
                                       {"Set-Cookie: a=1; Path=/", "X-Dup: first", "X-Dup: \t second \r",
                                        "Set-Cookie: b=2", "set-cookie: c=3", "Bare"},
                                       "body");
  EXPECT_EQ(
      JsonWrite(answer),
      R"({"statusCode":200,"headers":{"Set-Cookie":["a=1; Path=\/","b=2"],"X-Dup":"second","set-cookie":"c=3","Bare":""},"data":"body"})");
  EXPECT_EQ(JsonWrite(HttpAnswerObject(302, {}, "")), R"({"statusCode":302,"data":""})");
}

class SimpleHttpHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_shared<http::SimpleHttpControl>();
    handler_ = SimpleHttpHandler::New(engine_);
  }
  void TearDown() override {
    engine_->Finalize();
    handler_.reset();
  }

  // Sends one query and waits for its answer.
  RecordingCallBack::Answer Query(const std::string& request) {
    auto callback = std::make_shared<RecordingCallBack>();
    EXPECT_TRUE(handler_->OnQuery(nullptr, nullptr, ++query_id_, request, false, callback)) << request;
    EXPECT_TRUE(callback->WaitFor(1)) << request;
    auto answers = callback->Answers();
    return answers.empty() ? RecordingCallBack::Answer{} : answers.front();
  }
  static std::string Request(const std::string& route, const Json& options) {
    return route + "?" + JsonWrite(options, JsonEscape::kUtf8);
  }
  std::string Url(const std::string& path) { return Server().Url(path); }

  std::shared_ptr<http::SimpleHttpControl> engine_;
  std::shared_ptr<SimpleHttpHandler> handler_;
  int64_t query_id_ = 100;
};

TEST_F(SimpleHttpHandlerTest, GetAndPostAnswerStatusHeadersAndData) {
  auto a = Query(Request("simplehttp/http.get", {{"protocol", "http"},
                                                 {"host", "127.0.0.1"},
                                                 {"port", std::to_string(Server().Port())},
                                                 {"path", "/echo"},
                                                 {"params", "x=1"},
                                                 {"headers", {{"x-token", "t1"}, {"referer", "r"}}}}));
  ASSERT_TRUE(a.success) << a.error_message;
  Json answer = Json::parse(a.response);
  EXPECT_EQ(answer["statusCode"], 200);
  EXPECT_EQ(answer["headers"]["Content-Type"], "application/json; charset=utf-8");
  Json echo = Json::parse(answer["data"].get<std::string>());
  EXPECT_EQ(echo["method"], "GET");
  EXPECT_EQ(echo["query"], "x=1");
  EXPECT_NE(echo["headers"].dump().find(R"(["x-token","t1"])"), std::string::npos) << echo["headers"].dump();
  EXPECT_NE(echo["headers"].dump().find(R"(["Referer","r"])"), std::string::npos);

  a = Query(
      Request("simplehttp/http.post", {{"url", Url("/echo")}, {"jsonData", {{"name", "\xE5\x80\xBC v"}}}}));
  ASSERT_TRUE(a.success) << a.error_message;
  echo = Json::parse(Json::parse(a.response)["data"].get<std::string>());
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["body"], "name=%E5%80%BC+v");

  a = Query(Request("simplehttp/http.post", {{"url", Url("/echo")},
                                             {"headers", {{"Content-Type", "application/json"}}},
                                             {"data", "{\"k\":\"\xC3\xA9\"}"}}));
  echo = Json::parse(Json::parse(a.response)["data"].get<std::string>());
  EXPECT_EQ(echo["body"], "{\"k\":\"\xC3\xA9\"}");

  a = Query(Request("simplehttp/http.get", {{"url", Url("/cookies")}}));
  answer = Json::parse(a.response);
  EXPECT_EQ(answer["headers"]["Set-Cookie"], Json::parse(R"(["a=1; Path=/","b=2"])"));
  EXPECT_EQ(answer["headers"]["X-Dup"], "second");
}

TEST_F(SimpleHttpHandlerTest, StatusesAndFailures) {
  auto a = Query(Request("simplehttp/http.get", {{"url", Url("/status?code=404")}}));
  EXPECT_FALSE(a.success);
  EXPECT_EQ(a.error_code, 1000);
  EXPECT_EQ(a.error_message, "HTTP/1.1 404 Not Found");

  a = Query(Request("simplehttp/http.get", {{"url", Url("/status?code=302")}}));
  ASSERT_TRUE(a.success);
  Json answer = Json::parse(a.response);
  EXPECT_EQ(answer["statusCode"], 302);
  EXPECT_EQ(answer["headers"]["Location"], "/target");
  EXPECT_EQ(answer["data"], "");

  a = Query(
      Request("simplehttp/http.get", {{"url", "http://127.0.0.1:" + std::to_string(testing::ClosedPort())}}));
  EXPECT_EQ(a.error_code, 1000);
  EXPECT_FALSE(a.error_message.empty());

  for (const char* request : {"simplehttp/http.get", "simplehttp/http.post?", "simplehttp/http.global/set",
                              "simplehttp/http.post?{not json"}) {
    a = Query(request);
    EXPECT_FALSE(a.success) << request;
    EXPECT_EQ(a.error_code, 1000) << request;
    EXPECT_EQ(a.error_message, "missing request data") << request;
  }
  a = Query(R"(simplehttp/http.get?{"protocol":"http","path":"/x"})");
  EXPECT_EQ(a.error_code, 1000);
  EXPECT_NE(a.error_message.find("url"), std::string::npos);
}

// A server that stalls - before connecting, before its headers, in the middle of the
// body - gives the time-out failure of the request's or the engine's time-out, soon.
TEST_F(SimpleHttpHandlerTest, StallingServersGiveTheTimeOutFailure) {
  testing::StallingPort stalled;
  struct Case {
    const char* what;
    Json options;
    const char* message;  // a part of the failure text
  } cases[] = {
      {"connect",
       {{"url", "http://127.0.0.1:" + std::to_string(stalled.Port()) + "/"}, {"connectTimeout", 400}},
       "imeout"},
      {"headers", {{"url", Url("/slow?ms=3000")}, {"readTimeout", 300}}, "Read timed out."},
      {"body", {{"url", Url("/drip?chunks=4&ms=3000")}, {"readTimeout", 300}}, "Read timed out."},
      {"engine setting", {{"url", Url("/slow?ms=3000")}}, "Read timed out."},
  };
  EXPECT_TRUE(Query(R"(simplehttp/http.global/set?{"readTimeout":300})").success);
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const auto a = Query(Request("simplehttp/http.get", c.options));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
    EXPECT_FALSE(a.success) << c.what;
    EXPECT_EQ(a.error_code, 1000) << c.what;
    EXPECT_NE(a.error_message.find(c.message), std::string::npos) << c.what << ": " << a.error_message;
  }
}

TEST_F(SimpleHttpHandlerTest, GlobalSettings) {
  auto a = Query("simplehttp/http.global/get");
  EXPECT_EQ(a.response,
            R"({"globalAgent":"","maxConnectionCount":8,"connectTimeout":60000,"readTimeout":60000})");
  a = Query(
      R"(simplehttp/http.global/set?{"globalAgent":"agent/1","maxConnectionCount":0,"connectTimeout":-5})");
  EXPECT_TRUE(a.success);
  EXPECT_EQ(a.response, "");
  a = Query("simplehttp/http.global/get?");
  EXPECT_EQ(
      a.response,
      R"({"globalAgent":"agent\/1","maxConnectionCount":16,"connectTimeout":15000,"readTimeout":60000})");

  // A value that is no integer fails; settings applied before it stay.
  a = Query(R"(simplehttp/http.global/set?{"readTimeout":{},"connectTimeout":"1234"})");
  EXPECT_EQ(a.error_code, 1000);
  EXPECT_EQ(a.error_message, "发生异常");
  EXPECT_EQ(engine_->ConnectTimeout(), 1234);

  // The global agent reaches requests that set none.
  a = Query(Request("simplehttp/http.get", {{"url", Url("/echo")}}));
  const Json echo = Json::parse(Json::parse(a.response)["data"].get<std::string>());
  EXPECT_NE(echo["headers"].dump().find(R"(["User-Agent","agent/1"])"), std::string::npos) << a.response;
}

TEST_F(SimpleHttpHandlerTest, DeclinesOtherPathsAndDropsAnswersOfCancelledQueries) {
  auto callback = std::make_shared<RecordingCallBack>();
  EXPECT_FALSE(handler_->OnQuery(nullptr, nullptr, 1, "simplehttp/HTTP.get?{}", false, callback));
  EXPECT_FALSE(handler_->OnQuery(nullptr, nullptr, 2, "simplehttp/http.get/x", false, callback));

  const std::string slow = Request("simplehttp/http.get", {{"url", Url("/slow?ms=600")}});
  EXPECT_TRUE(handler_->OnQuery(nullptr, nullptr, 3, slow, false, callback));
  std::this_thread::sleep_for(200ms);  // the request is on its way
  EXPECT_TRUE(handler_->Worker().AsyncQueryStillWaiting(3));
  handler_->OnQueryCanceled(nullptr, nullptr, 3);
  EXPECT_FALSE(handler_->Worker().AsyncQueryStillWaiting(3));
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(callback->Count(), 0u);
}

// A server that trickles a byte at a time holds its request for good but for the
// cancel, which closes its connection at once; meanwhile other requests are answered.
TEST_F(SimpleHttpHandlerTest, CancellingATrickledRequestClosesItsConnection) {
  auto held = std::make_shared<RecordingCallBack>();
  const std::string trickle = Request("simplehttp/http.get", {{"url", Url("/trickle?id=handler1&ms=200")}});
  EXPECT_TRUE(handler_->OnQuery(nullptr, nullptr, 7, trickle, false, held));
  std::this_thread::sleep_for(600ms);  // bytes are coming
  auto a = Query(Request("simplehttp/http.get", {{"url", Url("/size?n=3")}}));
  EXPECT_TRUE(a.success) << a.error_message;

  handler_->OnQueryCanceled(nullptr, nullptr, 7);
  const auto cancelled = std::chrono::steady_clock::now();
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() - cancelled < 1s) {
    a = Query(Request("simplehttp/http.get", {{"url", Url("/closed?id=handler1")}}));
    closed =
        a.success && !Json::parse(Json::parse(a.response)["data"].get<std::string>())["closed"].is_null();
    if (!closed) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(closed) << "the server still sends to the cancelled request";
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(held->Count(), 0u);
}

}  // namespace
}  // namespace velmora
