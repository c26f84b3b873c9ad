// Database cursors through the real router: a page opens a cursor, fetches it in
// batches and closes it; cursors belong to the page context that opened them and end
// with it, after the idle limit, and when a fetch is cancelled. Values equal "all".
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "common/utf8.h"
#include "framework/testing/fake_browser.h"
#include "framework/testing/manual_task_runner.h"
#include "handlers/db/db_handler.h"
#include "router/query_router.h"
#include "router/router_messages.h"
#include "support/db_test_support.h"

namespace velmora::db {
namespace {

using ::velmora::testing::FakeBrowser;

struct Reply {
  bool success = false;
  std::string text;  // the response, or the failure message
  int code = 0;
};

// Pages (browsers and their contexts) asking one handler through the router, and a
// clock the test moves.
class Cursors : public ::testing::Test {
 protected:
  void SetUp() override {
    router_ = HostQueryRouter::New(ui_.get());
    ASSERT_TRUE(router_);
    auto clock = [this] { return std::chrono::steady_clock::time_point(std::chrono::seconds(now_.load())); };
    handler_ = std::make_shared<DbHandler>(ui_.get(), DbEngineSettings{}, DefaultFileJobContext(),
                                           ThreadPool::Shared(), clock);
    router_->AddHandler(handler_, false);
    browsers_[7] = std::make_shared<FakeBrowser>(7);
    browsers_[8] = std::make_shared<FakeBrowser>(8);

    file_ = (dir_.Path() / "ledger.db").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db,
                     "CREATE TABLE v(id INTEGER, name VARCHAR(20), amount NUMERIC(10,2), d DATE, f DOUBLE);"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 2500)"
                     " INSERT INTO v SELECT i, CASE WHEN i % 7 = 0 THEN NULL ELSE '凭证 ' || i END,"
                     " i * 1.25, date('2024-04-01', '+' || (i % 30) || ' days'), i / 3.0 FROM n;",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
  }

  Json Sqlite() const { return {{"DriverID", "ODBC"}, {"ODBCDriver", "SQLite3"}, {"Database", file_}}; }

  int32_t Send(int browser, int32_t context, const std::string& request) {
    const int32_t id = ++next_request_;
    RouterQueryMessage q{1, true, context, id, Utf8ToUtf16(request), false};
    EXPECT_TRUE(router_->OnProcessMessageReceived(browsers_[browser], ProcessId::kRenderer,
                                                  BuildQueryMessage(router_->QueryMessageName(), q)));
    return id;
  }
  void Cancel(int browser, int32_t context, int32_t request) {
    router_->OnProcessMessageReceived(browsers_[browser], ProcessId::kRenderer,
                                      BuildCancelMessage(router_->CancelMessageName(), {context, request}));
  }
  Reply Wait(int32_t request) {
    EXPECT_TRUE(ui_->RunUntil(
        [&] {
          Collect();
          return replies_.count(request) != 0;
        },
        std::chrono::seconds(30)))
        << "no answer to request " << request;
    return replies_[request];
  }
  void Collect() {
    for (auto& [id, browser] : browsers_)
      for (auto& sent : browser->TakeSent())
        if (auto answers = ParseAnswerMessages(sent.message))
          for (const auto& a : *answers)
            replies_[a.request_id] = {a.success, Utf16ToUtf8(a.success ? a.response : a.error_message),
                                      a.error_code};
  }
  Reply Ask(int browser, int32_t context, const std::string& request) {
    return Wait(Send(browser, context, request));
  }

  // Opens a cursor; its id.
  std::string Open(int browser, int32_t context, const Json& connection, const std::string& sql) {
    auto r = Ask(browser, context,
                 "korvel/database/open?" + JsonWrite(Json{{"connection", connection}, {"sql", sql}}));
    EXPECT_TRUE(r.success) << r.code << " " << r.text;
    auto answer = JsonParseStrict(r.text);
    return answer ? JsonPathString(*answer, "cursor") : std::string();
  }
  Reply Fetch(int browser, int32_t context, const std::string& cursor, const Json& rows = nullptr) {
    Json data = {{"cursor", cursor}};
    if (!rows.is_null()) data["rows"] = rows;
    return Ask(browser, context, "korvel/database/fetch?" + JsonWrite(data));
  }
  // Every batch of a cursor joined into one row array, as "all" writes it.
  std::string ReadAll(const std::string& cursor, int rows, int* batches = nullptr) {
    std::string joined = "[";
    for (int n = 1;; ++n) {
      auto r = Fetch(7, 1, cursor, rows);
      EXPECT_TRUE(r.success) << r.text;
      if (!r.success) return {};
      auto batch = JsonParseStrict(r.text);
      EXPECT_LE((*batch)["rows"].size(), static_cast<size_t>(rows));
      // The rows as the answer writes them: {"rows":[...],"done":...}.
      const size_t end = r.text.rfind("],\"done\":");
      EXPECT_NE(end, std::string::npos);
      const std::string text = r.text.substr(9, end - 9);
      if (!text.empty()) joined += (joined.size() > 1 ? "," : "") + text;
      if ((*batch)["done"].get<bool>()) {
        if (batches) *batches = n;
        return joined + "]";
      }
    }
  }
  bool Closed(const std::string& cursor, int browser = 7, int32_t context = 1) {
    auto r = Fetch(browser, context, cursor);
    return !r.success && r.code == 9999 && r.text == "unknown cursor";
  }

  ::velmora::testing::ManualTaskRunnerScope ui_;
  std::shared_ptr<HostQueryRouter> router_;
  std::shared_ptr<DbHandler> handler_;
  std::map<int, std::shared_ptr<FakeBrowser>> browsers_;
  std::map<int32_t, Reply> replies_;
  int32_t next_request_ = 0;
  std::atomic<long long> now_{1000};
  velmora::testing::TempFolder dir_;
  std::string file_;
};

TEST_F(Cursors, OpenFetchToDoneAndCloseTwice) {
  const std::string sql = "SELECT * FROM v ORDER BY id";
  auto open = Ask(7, 1, "korvel/database/open?" + JsonWrite(Json{{"connection", Sqlite()}, {"sql", sql}}));
  ASSERT_TRUE(open.success) << open.text;
  auto define =
      Ask(7, 1, "korvel/database/define?" + JsonWrite(Json{{"connection", Sqlite()}, {"sql", sql}}));
  auto answer = JsonParseStrict(open.text);
  ASSERT_TRUE(answer && (*answer)["cursor"].is_string());
  EXPECT_EQ(JsonWrite((*answer)["columns"]), define.text);

  // Batches of 1000 of 2500 rows: the third carries the last row and says so.
  int batches = 0;
  const std::string cursor = (*answer)["cursor"];
  const std::string rows = ReadAll(cursor, 1000, &batches);
  EXPECT_EQ(batches, 3);
  auto all = Ask(7, 1, "korvel/database/all?" + JsonWrite(Json{{"connection", Sqlite()}, {"sql", sql}}));
  ASSERT_TRUE(all.success);
  EXPECT_EQ(rows, all.text);
  EXPECT_TRUE(Closed(cursor));  // done closed it

  // Exactly the last row in a batch: that batch is done; the default batch is 5000.
  const std::string exact = Open(7, 1, Sqlite(), "SELECT id FROM v WHERE id <= 3 ORDER BY id");
  EXPECT_EQ(Fetch(7, 1, exact, 3).text, R"({"rows":[[1],[2],[3]],"done":true})");
  const std::string empty = Open(7, 1, Sqlite(), "SELECT id FROM v WHERE id < 0");
  EXPECT_EQ(Fetch(7, 1, empty).text, R"({"rows":[],"done":true})");
  const std::string whole = Open(7, 1, Sqlite(), "SELECT id FROM v");
  EXPECT_EQ(JsonParseStrict(Fetch(7, 1, whole).text).value()["rows"].size(), 2500u);

  const std::string closing = Open(7, 1, Sqlite(), sql);
  EXPECT_TRUE(Fetch(7, 1, closing, 10).success);
  for (int i = 0; i < 2; ++i) {
    auto close = Ask(7, 1, "korvel/database/close?" + JsonWrite(Json{{"cursor", closing}}));
    EXPECT_TRUE(close.success);
    EXPECT_EQ(close.text, "");
  }
  EXPECT_TRUE(Closed(closing));
  EXPECT_TRUE(Ask(7, 1, "korvel/database/close?{\"cursor\":\"no-such\"}").success);
  EXPECT_TRUE(ui_->RunUntil([&] { return handler_->Cursors().Count() == 0; }));
}

TEST_F(Cursors, BadBatchSizesAndOpenFailuresAsAll) {
  const std::string cursor = Open(7, 1, Sqlite(), "SELECT id FROM v ORDER BY id");
  for (const Json& rows :
       {Json(0), Json(-1), Json(100001), Json(1.5), Json("10"), Json(true), Json::array()}) {
    auto r = Fetch(7, 1, cursor, rows);
    EXPECT_FALSE(r.success) << rows;
    EXPECT_EQ(r.code, 9999) << rows;
  }
  // Still open, from its first row.
  EXPECT_EQ(Fetch(7, 1, cursor, 100000).text.rfind(R"({"rows":[[1],[2],)", 0), 0u);

  for (const auto& [connection, sql] : std::vector<std::pair<Json, std::string>>{
           {Sqlite(), "SELEC id FROM v"},
           {Sqlite(), "SELECT nothing FROM nowhere"},
           {Json{{"DriverID", "Nope"}}, "SELECT 1"},
           {Json{{"DriverID", "ODBC"}, {"ODBCDriver", "SQLite3"}, {"Database", file_}}, ""},
       }) {
    const std::string data = JsonWrite(Json{{"connection", connection}, {"sql", sql}});
    auto open = Ask(7, 1, "korvel/database/open?" + data);
    auto all = Ask(7, 1, "korvel/database/all?" + data);
    EXPECT_FALSE(open.success) << sql;
    EXPECT_EQ(open.code, all.code) << sql;
    EXPECT_EQ(open.text, all.text) << sql;
  }
}

TEST_F(Cursors, BelongToTheirContextAndEndWithIt) {
  const std::string mine = Open(7, 1, Sqlite(), "SELECT id FROM v ORDER BY id");
  // Another context of the same browser and the same context id in another browser
  // can neither fetch nor close it.
  EXPECT_TRUE(Closed(mine, 7, 2));
  EXPECT_TRUE(Closed(mine, 8, 1));
  EXPECT_TRUE(Ask(8, 1, "korvel/database/close?" + JsonWrite(Json{{"cursor", mine}})).success);
  EXPECT_EQ(Fetch(7, 1, mine, 2).text, R"({"rows":[[1],[2]],"done":false})");

  // The web process reports the context gone (a cancel of request 0): its cursors end,
  // another context's stay.
  const std::string other = Open(7, 2, Sqlite(), "SELECT id FROM v ORDER BY id");
  Cancel(7, 1, 0);
  EXPECT_TRUE(Closed(mine));
  EXPECT_EQ(Fetch(7, 2, other, 1).text, R"({"rows":[[1]],"done":false})");
  // The browser closes: every context of it.
  router_->OnBeforeClose(browsers_[7]);
  EXPECT_TRUE(Closed(other, 7, 2));
  EXPECT_TRUE(ui_->RunUntil([&] { return handler_->Cursors().Count() == 0; }));
}

TEST_F(Cursors, EndAfterTenIdleMinutes) {
  const std::string kept = Open(7, 1, Sqlite(), "SELECT id FROM v ORDER BY id");
  const std::string idle = Open(7, 1, Sqlite(), "SELECT id FROM v ORDER BY id");
  now_ += 9 * 60;
  EXPECT_TRUE(Fetch(7, 1, kept, 1).success);  // a fetch restarts its idle time
  now_ += 60;
  EXPECT_TRUE(Closed(idle));
  EXPECT_EQ(Fetch(7, 1, kept, 1).text, R"({"rows":[[2]],"done":false})");
  now_ += 10 * 60;
  ui_->AdvanceTime(CursorRegistry::kSweepInterval);  // the sweeper's check on the UI thread
  EXPECT_EQ(handler_->Cursors().Count(), 0u);
  // It checks again every interval.
  const std::string later = Open(7, 1, Sqlite(), "SELECT id FROM v ORDER BY id");
  now_ += 10 * 60;
  ui_->AdvanceTime(CursorRegistry::kSweepInterval);
  EXPECT_EQ(handler_->Cursors().Count(), 0u);
  EXPECT_TRUE(Closed(later));
}

TEST_F(Cursors, CancelledFetchClosesTheCursorAndBusyFetchFails) {
  const std::string big =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 3000000) SELECT i, i * 2 FROM n";
  // A fetch cancelled by the page (cefQueryCancel), whether it has started or not.
  const std::string cursor = Open(7, 1, Sqlite(), big);
  const int32_t fetch =
      Send(7, 1, "korvel/database/fetch?" + JsonWrite(Json{{"cursor", cursor}, {"rows", 100000}}));
  Cancel(7, 1, fetch);
  EXPECT_TRUE(ui_->RunUntil([&] { return handler_->Cursors().Count() == 0; }));
  EXPECT_TRUE(Closed(cursor));
  Collect();
  EXPECT_EQ(replies_.count(fetch), 0u);  // a cancelled query gets no answer

  // Two fetches at once: the one that finds the cursor lent fails, the other reads.
  const std::string shared = Open(7, 1, Sqlite(), big);
  const std::string data = JsonWrite(Json{{"cursor", shared}, {"rows", 100000}});
  const int32_t a = Send(7, 1, "korvel/database/fetch?" + data);
  const int32_t b = Send(7, 1, "korvel/database/fetch?" + data);
  const Reply ra = Wait(a), rb = Wait(b);
  if (ra.success != rb.success) {
    const Reply& busy = ra.success ? rb : ra;
    EXPECT_EQ(busy.code, 9999);
    EXPECT_EQ(busy.text, "cursor busy");
  } else {
    EXPECT_TRUE(ra.success && rb.success);  // the second came after the first was back
  }
  // Closed while a fetch runs: the fetch stops and the cursor ends.
  const int32_t c = Send(7, 1, "korvel/database/fetch?" + data);
  EXPECT_TRUE(Ask(7, 1, "korvel/database/close?" + JsonWrite(Json{{"cursor", shared}})).success);
  const Reply rc = Wait(c);
  EXPECT_TRUE(rc.success || rc.text == "cursor closed" || rc.text == "unknown cursor") << rc.text;
  EXPECT_TRUE(Closed(shared));
}

// After each fetch with rows left the cursor reads the next batch ahead: batches of any
// size, asked at once or after the read-ahead ended, join to "all" in order; closing,
// cancelling and losing the page stop a read-ahead and end the cursor.
TEST_F(Cursors, ReadAheadKeepsAnswersInOrderAndEndsWithThePage) {
  const std::string sql = "SELECT * FROM v ORDER BY id";
  const std::string cursor = Open(7, 1, Sqlite(), sql);
  std::string joined = "[";
  bool done = false;
  int batches = 0;
  for (int rows : {1000, 10, 1, 2000, 1000, 5000}) {
    if (done) break;
    if (batches % 2 == 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the read-ahead ends first
    auto r = Fetch(7, 1, cursor, rows);
    ASSERT_TRUE(r.success) << r.text;
    ++batches;
    const size_t end = r.text.rfind("],\"done\":");
    const std::string text = r.text.substr(9, end - 9);
    if (!text.empty()) joined += (joined.size() > 1 ? "," : "") + text;
    done = JsonParseStrict(r.text).value()["done"].get<bool>();
  }
  EXPECT_TRUE(done);
  EXPECT_EQ(batches, 4);  // 1000 + 10 + 1 + 1489: the fourth carries the last row
  EXPECT_EQ(joined + "]",
            Ask(7, 1, "korvel/database/all?" + JsonWrite(Json{{"connection", Sqlite()}, {"sql", sql}})).text);
  EXPECT_TRUE(Closed(cursor));

  const std::string big =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 3000000) SELECT i FROM n";
  const std::string data = R"(,"rows":20000})";
  // Closed, and its context lost, while the next batch is read ahead.
  const std::string closing = Open(7, 1, Sqlite(), big);
  const std::string lost = Open(7, 2, Sqlite(), big);
  ASSERT_TRUE(Fetch(7, 1, closing, 20000).success);
  ASSERT_TRUE(Fetch(7, 2, lost, 20000).success);
  EXPECT_TRUE(Ask(7, 1, "korvel/database/close?" + JsonWrite(Json{{"cursor", closing}})).success);
  Cancel(7, 2, 0);
  EXPECT_TRUE(ui_->RunUntil([&] { return handler_->Cursors().Count() == 0; }));
  EXPECT_TRUE(Closed(closing));
  EXPECT_TRUE(Closed(lost, 7, 2));
  // A fetch cancelled while it waits for the read-ahead: no answer, the cursor ends.
  const std::string waiting = Open(7, 1, Sqlite(), big);
  auto first = Fetch(7, 1, waiting, 20000);
  ASSERT_TRUE(first.success);
  EXPECT_EQ(first.text.rfind(R"({"rows":[["1"],["2"],)", 0), 0u);
  const int32_t fetch = Send(7, 1, "korvel/database/fetch?{\"cursor\":" + JsonWrite(Json(waiting)) + data);
  Cancel(7, 1, fetch);
  EXPECT_TRUE(ui_->RunUntil([&] { return handler_->Cursors().Count() == 0; }));
  Collect();
  EXPECT_EQ(replies_.count(fetch), 0u);
  // The batch after the first starts where the first ended.
  const std::string next = Open(7, 1, Sqlite(), big);
  ASSERT_TRUE(Fetch(7, 1, next, 20000).success);
  EXPECT_EQ(Fetch(7, 1, next, 2).text, R"({"rows":[["20001"],["20002"]],"done":false})");
}

// The same values as "all" from an Access file, read in batches of 2.
TEST_F(Cursors, AccessValuesEqualAll) {
  const Json access =
      JsonParseStrict(testing::AccessDescription(testing::AccessFixture("typed_jet4.mdb"))).value();
  for (const std::string sql :
       {"SELECT * FROM People ORDER BY ID", "SELECT TOP 3 Name, City FROM People ORDER BY ID"}) {
    const std::string cursor = Open(7, 1, access, sql);
    auto all = Ask(7, 1, "korvel/database/all?" + JsonWrite(Json{{"connection", access}, {"sql", sql}}));
    ASSERT_TRUE(all.success) << all.text;
    EXPECT_EQ(ReadAll(cursor, 2), all.text) << sql;
  }
}

}  // namespace
}  // namespace velmora::db
