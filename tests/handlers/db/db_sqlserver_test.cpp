// The SQL Server family through the real FreeTDS ODBC driver, against a TDS stand-in
// started by this test (scripts/tds-test-server.sh): every query goes through the real
// router and handler, as a page asks it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/utf8.h"
#include "framework/testing/fake_browser.h"
#include "framework/testing/manual_task_runner.h"
#include "handlers/db/db_handler.h"
#include "router/query_router.h"
#include "router/router_messages.h"
#include "support/db_test_support.h"
#include "support/server_script.h"
#include "support/wait_until.h"

namespace velmora::db {
namespace {

using ::velmora::testing::FakeBrowser;
using velmora::testing::ServerEnv;

struct Reply {
  bool success = false;
  std::string text;  // the response, or the failure message
  int code = 0;
};

const std::string kStandInScript = std::string(VELMORA_SOURCE_DIR) + "/scripts/tds-test-server.sh";

class SqlServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    velmora::testing::StartServerScript(kStandInScript, "the TDS stand-in", "the TDS stand-in cannot run",
                                        env_, skip_, error_);
  }
  static void TearDownTestSuite() {
    velmora::testing::StopServerScript(kStandInScript, "TDS_TEST_DIR", env_);
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_EQ(error_, "");
    router_ = HostQueryRouter::New(ui_.get());
    ASSERT_TRUE(router_);
    handler_ = std::make_shared<DbHandler>(ui_.get());
    router_->AddHandler(handler_, false);
    browser_ = std::make_shared<FakeBrowser>(7);
  }

  static Json Connection(const std::string& user, const std::string& password,
                         const std::string& database = "ledger",
                         const std::string& port_key = "TDS_TEST_PORT") {
    return {{"DriverID", "MSSQL"},  {"Server", "127.0.0.1"}, {"Port", std::stoi(env_[port_key])},
            {"Database", database}, {"User_Name", user},     {"Password", password}};
  }
  static Json Good(const std::string& database = "ledger") {
    return Connection(env_["TDS_TEST_USER"], env_["TDS_TEST_PASSWORD"], database);
  }
  static std::string Data(const Json& connection, const std::string& sql) {
    return JsonWrite(Json{{"connection", connection}, {"sql", sql}});
  }

  int32_t Send(const std::string& request) {
    const int32_t id = ++next_request_;
    RouterQueryMessage q{1, true, 1, id, Utf8ToUtf16(request), false};
    EXPECT_TRUE(router_->OnProcessMessageReceived(browser_, ProcessId::kRenderer,
                                                  BuildQueryMessage(router_->QueryMessageName(), q)));
    return id;
  }
  void Cancel(int32_t request) {
    router_->OnProcessMessageReceived(browser_, ProcessId::kRenderer,
                                      BuildCancelMessage(router_->CancelMessageName(), {1, request}));
  }
  bool Answered(int32_t request) {
    for (auto& sent : browser_->TakeSent())
      if (auto answers = ParseAnswerMessages(sent.message))
        for (const auto& a : *answers)
          replies_[a.request_id] = {a.success, Utf16ToUtf8(a.success ? a.response : a.error_message),
                                    a.error_code};
    return replies_.count(request) != 0;
  }
  Reply Wait(int32_t request, std::chrono::seconds limit = std::chrono::seconds(60)) {
    EXPECT_TRUE(ui_->RunUntil([&] { return Answered(request); }, limit))
        << "no answer to request " << request;
    return replies_[request];
  }
  Reply Ask(const std::string& request) { return Wait(Send(request)); }
  Reply Ask(const std::string& route, const Json& connection, const std::string& sql) {
    return Ask(route + "?" + Data(connection, sql));
  }

  // Every batch of a cursor joined into one row array, as "all" writes it; the sizes of
  // the batches; the failure that ended it, if one did.
  struct CursorRead {
    std::string rows = "[";
    std::vector<size_t> batches;
    Reply failure;
  };
  CursorRead ReadCursor(const Json& connection, const std::string& sql, int batch) {
    CursorRead read;
    auto open = Ask("korvel/database/open", connection, sql);
    if (!open.success) {
      read.failure = open;
      return read;
    }
    const std::string cursor = JsonPathString(JsonParseStrict(open.text).value(), "cursor");
    for (;;) {
      auto r = Ask("korvel/database/fetch?" + JsonWrite(Json{{"cursor", cursor}, {"rows", batch}}));
      if (!r.success) {
        read.failure = r;
        return read;
      }
      const Json answer = JsonParseStrict(r.text).value();
      read.batches.push_back(answer["rows"].size());
      const size_t end = r.text.rfind("],\"done\":");
      const std::string text = r.text.substr(9, end - 9);
      if (!text.empty()) read.rows += (read.rows.size() > 1 ? "," : "") + text;
      if (answer["done"].get<bool>()) {
        read.rows += "]";
        return read;
      }
    }
  }

  // A counter of the stand-in's status file (attentions, logins, ...), or the length of
  // one of its lists (notes of what went wrong).
  static long long Status(const std::string& key) {
    std::ifstream in(env_["TDS_TEST_STATUS"]);
    std::stringstream text;
    text << in.rdbuf();
    auto status = JsonParseStrict(text.str());
    if (!status || !status->contains(key)) return -1;
    if ((*status)[key].is_array()) return static_cast<long long>((*status)[key].size());
    if (!(*status)[key].is_number()) return -1;
    return (*status)[key].get<long long>();
  }

  static inline ServerEnv env_;
  static inline std::string skip_;
  static inline std::string error_;
  ::velmora::testing::ManualTaskRunnerScope ui_;
  std::shared_ptr<HostQueryRouter> router_;
  std::shared_ptr<DbHandler> handler_;
  std::shared_ptr<FakeBrowser> browser_;
  std::map<int32_t, Reply> replies_;
  int32_t next_request_ = 0;
};

// The long values of the typed tables, as the stand-in holds them.
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}
std::string Quoted(const std::string& text) {
  std::string out;
  JsonWriteString(out, text);
  return out;
}

// Every column type, its edges and its NULLs: what a row carries and what "define" says.
TEST_F(SqlServer, EveryColumnTypeOfTheTypedTables) {
  const std::string rows =
      R"([[1,123456789,12345,200,9007199254740993,true,1234567.12345679,12345678901.23,0.1,12345678901.23,0.1,)"
      R"(123456.789,0.1,"2024-02-29 13:45:01","2024-02-29 13:45:00","2024-02-29","2024-02-29 13:45:01","13:45:01",)"
      R"("\u4e2d\u6587ab    ","\u5e93\u5b58\u73b0\u91d1-\u94f6\u884c\u5b58\u6b3e","\u5e94\u4ed8\u8d26\u6b3e      ",)"
      R"("\u4e3b\u8425\u4e1a\u52a1\u6536\u5165 \u2014 \u6458\u8981",)" +
      Quoted(Repeat("长文本abc", 6000)) + "," + Quoted(Repeat("凭证摘要", 10000)) +
      R"(,"\u65e7\u5f0f\u6587\u672c text","\u65e7\u5f0f ntext \u6587\u672c","6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
      R"(null,null,"2024-02-29 13:45:01.1234567 +08:00",null],)"
      R"([2,-2147483648,-32768,0,-9223372036854775808,false,-1E-10,-0.01,-0.0001,-0.0001,-214748.3648,)"
      R"(-2.2250738585072E-308,-3.4028235E38,"1900-01-01 00:00:00","1900-01-01 00:00:00","0001-01-01",)"
      R"("1900-01-01 00:00:00","00:00:00","          ","","          ","","","","","",)"
      R"("00000000-0000-0000-0000-000000000000",null,null,"1-01-01 14:00:00.0000000 +14:00",null],)"
      R"([3,2147483647,32767,255,9223372036854775807,true,1E18,1E16,12345678901.2345,922337203685478,214748.3647,)"
      R"(1.7976931348623157E308,1.1754944E-38,"9999-12-31 23:59:59","2079-06-06 23:59:00","9999-12-31",)"
      R"("9999-12-31 23:59:59","23:59:59","ABCDEFGHIJ","\u9555\u7462 \"q\" \\ \/ it's","\ud83d\ude00\u8d26       ",)"
      R"("\u00dcn\u00efc\u00f6d\u00e9 \ud83d\ude00 \ud840\udc00 end","\u77ed","a\ud83d\ude00",)" +
      Quoted(std::string(9000, 'y')) +
      R"(,"\ud840\udc00\ud840\udc01","FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF",null,null,)"
      R"("9999-12-31 09:59:59.9999999 -14:00",null],)"
      R"([4,0,0,0,0,false,0,0,0,0,0,0,0,"","","","","","","","","","","","","","",null,null,"",null]])";
  const std::string columns =
      R"([{"fieldName":"id","dataType":"INTEGER"},{"fieldName":"c_int","dataType":"INTEGER"},)"
      R"({"fieldName":"c_smallint","dataType":"INTEGER"},{"fieldName":"c_tinyint","dataType":"INTEGER"},)"
      R"({"fieldName":"c_bigint","dataType":"INTEGER"},{"fieldName":"c_bit","dataType":"BOOLEAN"},)"
      R"({"fieldName":"c_dec28","dataType":"NUMERIC"},{"fieldName":"c_dec18","dataType":"NUMERIC"},)"
      R"({"fieldName":"c_numeric","dataType":"NUMERIC"},{"fieldName":"c_money","dataType":"NUMERIC"},)"
      R"({"fieldName":"c_smallmoney","dataType":"NUMERIC"},{"fieldName":"c_float","dataType":"REAL"},)"
      R"({"fieldName":"c_real","dataType":"REAL"},{"fieldName":"c_datetime","dataType":"DATETIME"},)"
      R"({"fieldName":"c_smalldatetime","dataType":"DATETIME"},{"fieldName":"c_date","dataType":"DATE"},)"
      R"({"fieldName":"c_datetime2","dataType":"DATETIME"},{"fieldName":"c_time","dataType":"DATETIME"},)"
      R"({"fieldName":"c_char","dataType":"TEXT"},{"fieldName":"c_varchar","dataType":"TEXT"},)"
      R"({"fieldName":"c_nchar","dataType":"TEXT"},{"fieldName":"c_nvarchar","dataType":"TEXT"},)"
      R"({"fieldName":"c_varcharmax","dataType":"TEXT"},{"fieldName":"c_nvarcharmax","dataType":"TEXT"},)"
      R"({"fieldName":"c_text","dataType":"TEXT"},{"fieldName":"c_ntext","dataType":"TEXT"},)"
      R"({"fieldName":"c_guid","dataType":"TEXT"},{"fieldName":"c_varbinary"},{"fieldName":"c_image"},)"
      R"({"fieldName":"c_dtoffset","dataType":"TEXT"},{"fieldName":"c_rowversion"}])";
  // typed_nbc sends its rows with NULL bitmaps: the same values.
  for (const char* table : {"typed", "typed_nbc"}) {
    const std::string sql = std::string("select * from ") + table + " order by id";
    auto all = Ask("korvel/database/all", Good(), sql);
    ASSERT_TRUE(all.success) << table << ": " << all.code << " " << all.text;
    EXPECT_EQ(all.text, rows) << table;
    auto define = Ask("korvel/database/define", Good(), sql);
    EXPECT_EQ(define.text, columns) << table;
    auto get = Ask("korvel/database/get", Good(), sql);
    EXPECT_EQ(get.text, rows.substr(0, rows.find("],[")) + "]]") << table;
    auto cursor = ReadCursor(Good(), sql, 3);
    EXPECT_EQ(cursor.rows, rows) << table << ": " << cursor.failure.text;
    EXPECT_EQ(cursor.batches, (std::vector<size_t>{3, 1})) << table;
  }
}

TEST_F(SqlServer, ChineseCollationTextNamesDatabasesAndMessages) {
  const std::string rows =
      R"([["1001","\u5e93\u5b58\u73b0\u91d1",1234.5,88.8,"\u73b0\u91d1\u65e5\u8bb0\u8d26"],)"
      R"(["2202.01","\u5e94\u4ed8\u8d26\u6b3e\u2014\u534e\u4e1c\u4f9b\u5e94\u5546",-0.01,0,""]])";
  for (const char* database : {"ledger", "账套2024", "UFDATA_001_2024"}) {
    auto all = Ask("korvel/database/all", Good(database), "select * from 科目余额");
    ASSERT_TRUE(all.success) << database << ": " << all.text;
    EXPECT_EQ(all.text, rows) << database;
  }
  auto define = Ask("korvel/database/define", Good("账套2024"), "select [本期 借方], 科目代码 from 科目余额");
  EXPECT_EQ(define.text, R"([{"fieldName":"\u672c\u671f \u501f\u65b9","dataType":"NUMERIC"},)"
                         R"({"fieldName":"\u79d1\u76ee\u4ee3\u7801","dataType":"TEXT"}])");
  // A login whose language is Chinese gets the server's messages in Chinese.
  auto missing = Ask("korvel/database/all", Connection("u_zh", "Zh-pw-1"), "select * from 不存在的表");
  EXPECT_EQ(missing.code, 1001);
  EXPECT_EQ(missing.text,
            "sql:[select * from 不存在的表]\r\nmsg:[[FreeTDS][SQL Server]对象名 '不存在的表' 无效。]");
}

// 200,000 rows: "all", a cursor read in batches, "get" and "define" agree.
TEST_F(SqlServer, BigTableAllCursorGetAndDefineAgree) {
  const std::string sql = "select * from vouchers order by id";
  auto all = Ask("korvel/database/all", Good(), sql);
  ASSERT_TRUE(all.success) << all.text;
  const auto parsed = JsonParseStrict(all.text);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 200000u);
  EXPECT_EQ(
      JsonWrite((*parsed)[0]),
      R"([1,"\u8bb0-00001",1,"2024-01-01","1002","\u94f6\u884c\u5b58\u6b3e","\u6458\u89811\u53f7",79.19,0,)"
      R"(0.25,true,"2024-01-01 08:00:37",1,1000003])");
  // Row 200000: line 4 of voucher 50000, a NULL summary (i % 7 == 0 is false: 200000 % 7 = 3).
  EXPECT_EQ(JsonWrite((*parsed)[199999][0]), "200000");
  EXPECT_EQ(JsonWrite((*parsed)[199999][13]), "200000600000");
  auto cursor = ReadCursor(Good(), sql, 30000);
  EXPECT_EQ(cursor.batches.size(), 7u);
  EXPECT_TRUE(cursor.rows == all.text) << cursor.failure.text;
  auto get = Ask("korvel/database/get", Good(), sql);
  EXPECT_EQ(get.text, "[" + JsonWrite((*parsed)[0]) + "]");
  auto define = Ask("korvel/database/define", Good(), sql);
  EXPECT_EQ(JsonParseStrict(define.text).value().size(), 14u);
}

// A cancelled statement, or a cancelled fetch of a cursor, reaches the server as an
// attention, and the query gets no answer.
TEST_F(SqlServer, CancelReachesTheServer) {
  auto open = Ask("korvel/database/open", Good(), "select * from endless");
  ASSERT_TRUE(open.success) << open.text;
  const std::string cursor = JsonPathString(JsonParseStrict(open.text).value(), "cursor");
  const std::string requests[] = {
      "korvel/database/all?" + Data(Good(), "select * from endless"),
      "korvel/database/fetch?" + JsonWrite(Json{{"cursor", cursor}, {"rows", 100000}}),
  };
  for (const std::string& request : requests) {
    const long long before = Status("attentions");
    const int32_t id = Send(request);
    ui_->RunUntil([&] { return Answered(id); }, std::chrono::milliseconds(700));
    Cancel(id);
    EXPECT_TRUE(::velmora::testing::WaitUntil([&] { return handler_->Worker().JobCount() == 0; },
                                              std::chrono::seconds(10)))
        << request;
    ui_->RunUntil([&] { return Answered(id); }, std::chrono::milliseconds(200));
    EXPECT_EQ(replies_.count(id), 0u) << request << " answered: " << replies_[id].text;
    EXPECT_TRUE(::velmora::testing::WaitUntil([&] { return Status("attentions") > before; },
                                              std::chrono::seconds(10)))
        << request;
  }
}

// Connection failures answer 1001 with the driver's message ("test" and the row routes
// with an empty statement part), "define" 1000 with the bare message.
TEST_F(SqlServer, ConnectionFailures) {
  const struct {
    const char* what;
    Json connection;
    const char* message;
  } cases[] = {
      {"wrong password", Connection(env_["TDS_TEST_USER"], "velmora-secret-wrong"),
       "Login failed for user 'sa'."},
      {"unknown database", Good("nosuchdb"), "Cannot open database \"nosuchdb\" requested by the login."},
      {"closed port",
       Connection(env_["TDS_TEST_USER"], env_["TDS_TEST_PASSWORD"], "ledger", "TDS_TEST_CLOSED_PORT"),
       "Unable to connect"},
  };
  for (const auto& c : cases) {
    auto test = Ask("korvel/database/test?" + JsonWrite(Json{{"connection", c.connection}}));
    EXPECT_EQ(test.code, 1001) << c.what;
    EXPECT_EQ(test.text.rfind("sql:[]\r\nmsg:[", 0), 0u) << c.what << ": " << test.text;
    EXPECT_NE(test.text.find(c.message), std::string::npos) << c.what << ": " << test.text;
    auto define = Ask("korvel/database/define", c.connection, "select 1");
    EXPECT_EQ(define.code, 1000) << c.what;
    EXPECT_NE(define.text.find(c.message), std::string::npos) << c.what << ": " << define.text;
    auto get = Ask("korvel/database/get", c.connection, "select 1");
    EXPECT_EQ(get.code, 1001) << c.what;
    EXPECT_EQ(get.text.rfind("sql:[]\r\nmsg:[", 0), 0u) << c.what << ": " << get.text;
    EXPECT_NE(get.text.find(c.message), std::string::npos) << c.what << ": " << get.text;
  }
  // A server that accepts and never answers: the login gives up after its time-out.
  const auto start = std::chrono::steady_clock::now();
  auto silent =
      Ask("korvel/database/define",
          Connection(env_["TDS_TEST_USER"], env_["TDS_TEST_PASSWORD"], "ledger", "TDS_TEST_SILENT_PORT"),
          "select 1");
  EXPECT_EQ(silent.code, 1000) << silent.text;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
}

// An error that comes after rows (a statement failing part way, the connection cut
// mid-result) fails "all" and the cursor's fetch, whether rows come in blocks or one by
// one (an nvarchar(max) column), never a part of the rows as success.
TEST_F(SqlServer, ErrorsAfterRowsFailTheQuery) {
  const struct {
    const char* sql;
    const char* message;
  } cases[] = {
      {"select * from brokenrows", "Divide by zero error encountered."},
      {"select * from brokenmemo", "Divide by zero error encountered."},
      {"select * from droprows", "Unexpected EOF from the server"},
  };
  for (const auto& c : cases) {
    const std::string text =
        std::string("sql:[") + c.sql + "]\r\nmsg:[[FreeTDS][SQL Server]" + c.message + "]";
    auto all = Ask("korvel/database/all", Good(), c.sql);
    EXPECT_EQ(all.code, 1001) << c.sql;
    EXPECT_EQ(all.text, text) << c.sql;
    auto cursor = ReadCursor(Good(), c.sql, 300);
    EXPECT_EQ(cursor.failure.code, 1001) << c.sql;
    EXPECT_EQ(cursor.failure.text, text) << c.sql;
    size_t rows = 0;
    for (size_t b : cursor.batches) rows += b;
    EXPECT_LT(rows, 1000u) << c.sql;
  }
  // The first row comes before the failure: "get" answers it.
  EXPECT_EQ(Ask("korvel/database/get", Good(), "select * from brokenrows").text, "[[1,0.01]]");
}

// Passwords holding what connection strings quote (; { } =, surrounding spaces, Chinese)
// reach the server as given.
TEST_F(SqlServer, PasswordsWithConnectionStringCharactersLogIn) {
  const std::pair<const char*, const char*> logins[] = {
      {"kj_reader", "p;w}d{= 密码 "}, {"u_semicolon", "pw;1"}, {"u_closebrace", "pw}1"},
      {"u_openbrace", "{pw1"},        {"u_spaces", " pw1 "},   {"u_cjk", "密码1"},
      {"u_equals", "pw=1"},
  };
  // The data sources made for passwords holding "}" are gone after their login.
  velmora::testing::TempFolder runtime;
  const char* was = std::getenv("XDG_RUNTIME_DIR");
  const std::string previous = was ? was : "";
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  for (const auto& [user, password] : logins) {
    auto test = Ask("korvel/database/test?" + JsonWrite(Json{{"connection", Connection(user, password)}}));
    EXPECT_TRUE(test.success) << user << ": " << test.code << " " << test.text;
    auto all =
        Ask("korvel/database/all", Connection(user, password, "账套2024"), "select count(*) from accounts");
    EXPECT_EQ(all.text, "[[6]]") << user;
  }
  if (was) {
    setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  EXPECT_TRUE(std::filesystem::is_empty(runtime.Path()));
  EXPECT_EQ(Status("test_password_mismatch"), 0);
}
}  // namespace
}  // namespace velmora::db
