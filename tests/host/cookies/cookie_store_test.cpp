#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "common/utf8.h"
#include "framework/glib_task_runner.h"
#include "framework/gobject_ptr.h"
#include "framework/testing/fake_browser.h"
#include "host/cookies/cookie_store.h"
#include "router/query_router.h"
#include "router/router_messages.h"

namespace velmora {
namespace {

// Iterates the default main context (the test's own loop) until done() or 10 s.
bool RunUntil(const std::function<bool()>& done) {
  const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  return done();
}

CookieRecord Cookie(const std::string& name, const std::string& value, const std::string& domain,
                    bool secure = false) {
  CookieRecord c;
  c.name = name;
  c.value = value;
  c.domain = domain;
  c.path = "/";
  c.secure = secure;
  return c;
}

// A real cookie store: an ephemeral data manager of its own, served by WebKit's network
// process, as the host's browsers share one.
class CookieStoreTest : public ::testing::Test {
 protected:
  WebKitCookieManager* Manager() { return webkit_website_data_manager_get_cookie_manager(data_.get()); }

  std::vector<CookieRecord> All(CookieStore& store) {
    std::vector<CookieRecord> got;
    bool done = false;
    store.GetCookies([&](const std::vector<CookieRecord>& cookies, const std::string& error) {
      EXPECT_EQ(error, "");
      got = cookies;
      done = true;
    });
    EXPECT_TRUE(RunUntil([&] { return done; }));
    std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return got;
  }

  // The result of SetCookies; the continuation must not run inside the call.
  bool Set(CookieStore& store, const std::string& url, const std::vector<CookieRecord>& cookies) {
    std::optional<bool> result;
    store.SetCookies(url, cookies, [&](bool all_set) { result = all_set; });
    EXPECT_FALSE(result) << "answered inside the call";
    EXPECT_TRUE(RunUntil([&] { return result.has_value(); }));
    return result.value_or(false);
  }

  void Delete(CookieStore& store, const std::vector<CookieRecord>& cookies) {
    bool done = false;
    store.DeleteCookies(cookies, [&](const std::string& error) {
      EXPECT_EQ(error, "");
      done = true;
    });
    EXPECT_FALSE(done) << "answered inside the call";
    EXPECT_TRUE(RunUntil([&] { return done; }));
  }

  GObjectPtr<WebKitWebsiteDataManager> data_{webkit_website_data_manager_new_ephemeral()};
};

TEST_F(CookieStoreTest, SetsListsAndDeletesByNameAndExactDomain) {
  CookieStore store(Manager());
  EXPECT_TRUE(All(store).empty());
  ASSERT_TRUE(Set(store, "https://shop.test/login",
                  {Cookie("sid", "velmora-secret-1", ".shop.test", true), Cookie("lang", "zh", "")}));
  auto cookies = All(store);
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0].name, "lang");
  EXPECT_EQ(cookies[0].domain, "shop.test");  // an empty domain is the address's host
  EXPECT_EQ(cookies[1].value, "velmora-secret-1");
  EXPECT_EQ(cookies[1].domain, ".shop.test");
  EXPECT_TRUE(cookies[1].secure);

  Delete(store, {Cookie("sid", "", ".SHOP.test")});  // letter case counts: nothing goes
  EXPECT_EQ(All(store).size(), 2u);
  Delete(store, {Cookie("sid", "", ".shop.test"), Cookie("lang", "", ".shop.test")});
  cookies = All(store);
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0].name, "lang");
}

TEST_F(CookieStoreTest, RefusedListsAreFalseAndAGoneStoreDropsItsContinuation) {
  CookieStore store(Manager());
  const struct {
    const char* what;
    std::string url;
    std::vector<CookieRecord> cookies;
  } refused[] = {
      {"an empty list", "https://shop.test/", {}},
      {"another domain", "https://shop.test/", {Cookie("a", "1", "other.test")}},
      {"a secure cookie for a plain address", "http://shop.test/", {Cookie("a", "1", "shop.test", true)}},
      {"one bad cookie of two",
       "https://shop.test/",
       {Cookie("a", "1", "shop.test"), Cookie("b", "2", "x.test")}},
  };
  for (const auto& c : refused) EXPECT_FALSE(Set(store, c.url, c.cookies)) << c.what;

  bool called = false;
  {
    CookieStore gone(Manager());
    gone.GetCookies([&](const std::vector<CookieRecord>&, const std::string&) { called = true; });
  }
  All(store);  // the store has answered the other one by now
  EXPECT_FALSE(called);
}

// A route answered from the store: the handler starts the store's read and returns, and
// the router answers when the store has answered. Were the store to wait by running the
// main loop, the answer of another query already on its way would be delivered inside
// OnQuery, re-entering the router in the middle of an offer.
TEST_F(CookieStoreTest, ARouteWaitingForTheStoreLetsOtherAnswersGoFirstWithoutReenteringTheRouter) {
  CookieStore store(Manager());
  ASSERT_TRUE(Set(store, "https://shop.test/", {Cookie("sid", "s1", "shop.test")}));

  auto ui = std::make_shared<GlibTaskRunner>();
  auto router = HostQueryRouter::New(ui);
  ASSERT_TRUE(router);
  auto browser = std::make_shared<testing::FakeBrowser>(7);

  class Handler final : public QueryHandler {
   public:
    Handler(CookieStore& store, testing::FakeBrowser& browser) : store_(store), browser_(browser) {}
    bool OnQuery(const BrowserPtr&, const FramePtr&, int64_t, const std::string& request, bool,
                 const QueryCallbackPtr& callback) override {
      if (request == "slow") {
        slow = callback;
        return true;
      }
      auto answered = std::make_shared<bool>(false);
      store_.GetCookies([callback, answered](const std::vector<CookieRecord>& cookies, const std::string&) {
        *answered = true;
        callback->Success(CookiesToJsonText(cookies));
      });
      EXPECT_FALSE(*answered) << "the store answered inside the call";
      sent_during_offer = browser_.SentCount();
      return true;
    }
    void OnQueryCanceled(const BrowserPtr&, const FramePtr&, int64_t) override {}

    QueryCallbackPtr slow;
    size_t sent_during_offer = 0;

   private:
    CookieStore& store_;
    testing::FakeBrowser& browser_;
  };
  auto handler = std::make_shared<Handler>(store, *browser);
  router->AddHandler(handler, false);
  auto query = [&](int32_t request_id, const char16_t* request) {
    RouterQueryMessage q{1, true, 1, request_id, request, false};
    router->OnProcessMessageReceived(browser, ProcessId::kRenderer,
                                     BuildQueryMessage(router->QueryMessageName(), q));
  };

  query(1, u"slow");
  ASSERT_TRUE(handler->slow);
  std::thread([cb = handler->slow] { cb->Success("slow done"); }).join();  // posted to the loop
  query(2, u"cookies");
  EXPECT_EQ(handler->sent_during_offer, 0u) << "an answer was delivered inside OnQuery";

  std::vector<RouterAnswerMessage> answers;
  ASSERT_TRUE(RunUntil([&] {
    for (const auto& sent : browser->TakeSent())
      if (auto parsed = ParseAnswerMessages(sent.message))
        answers.insert(answers.end(), parsed->begin(), parsed->end());
    return answers.size() >= 2;
  }));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].request_id, 1);
  EXPECT_EQ(answers[0].response, u"slow done");
  EXPECT_EQ(answers[1].request_id, 2);
  EXPECT_NE(Utf16ToUtf8(answers[1].response).find("\"name\":\"sid\""), std::string::npos);
  EXPECT_EQ(router->GetPendingCount(nullptr, nullptr), 0);
}

}  // namespace
}  // namespace velmora
