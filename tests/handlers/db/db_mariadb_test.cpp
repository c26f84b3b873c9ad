// The MySQL family against a throwaway MariaDB server started by this test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include <signal.h>
#include <time.h>

#include "db_handler_support.h"
#include "engines/db/db_session.h"
#include "engines/db/row_extract.h"
#include "handlers/db/db_jobs.h"
#include "support/db_test_support.h"
#include "support/server_script.h"

// MariaDB's client library keeps one OpenSSL allocation for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcrypto.so\n"; }

namespace velmora::db {
namespace {

using testing::Ask;
using testing::OkOr;
using testing::TextOr;
using velmora::testing::ServerEnv;
using velmora::testing::WaitUntil;

const std::string kServerScript = std::string(VELMORA_SOURCE_DIR) + "/scripts/mariadb-test-server.sh";

// Starts a throwaway server (scripts/mariadb-test-server.sh). False with skip set when
// mariadbd is not installed, or with error set when the server did not start (the tests
// then fail in SetUp: a failure in SetUpTestSuite would only mark them skipped).
bool StartTestServer(ServerEnv& env, std::string& skip, std::string& error) {
  return velmora::testing::StartServerScript(kServerScript, "the test server", "mariadbd is not installed",
                                             env, skip, error);
}

void StopTestServer(ServerEnv& env) {
  velmora::testing::StopServerScript(kServerScript, "MARIADB_TEST_DIR", env);
}

class MariaDb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!StartTestServer(env_, skip_, error_)) return;
    // The test table and a user whose password holds connection-string characters.
    velmora::testing::TempFolder dir;
    const auto sql = dir.Path() / "setup.sql";
    std::ofstream(sql) << R"(
CREATE TABLE kinds (i INT, bi BIGINT, d DECIMAL(18,4), db DOUBLE, f FLOAT, v VARCHAR(50), c CHAR(5),
  dt DATE, tm TIME, dtt DATETIME, b BOOL, bl BLOB) CHARACTER SET utf8mb4;
INSERT INTO kinds VALUES (1, 9007199254740993, 12.3400, 3.5, 1.1, '中文 账套', 'ab', '2023-01-05', '13:45:01',
  '2023-01-05 01:02:03', TRUE, 'bytes');
INSERT INTO kinds VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
INSERT INTO kinds VALUES (3, -1, -0.5, -2.25, 0, '', 'x', '1999-12-31', '00:00:00', '2000-01-01 00:00:00', FALSE, '');
CREATE USER 'odd'@'%' IDENTIFIED BY 'velmora-secret;b}c=d{e';
GRANT ALL ON *.* TO 'odd'@'%';
CREATE USER 'spaced'@'%' IDENTIFIED BY ' velmora-secret 密码}} ';
GRANT ALL ON *.* TO 'spaced'@'%';
CREATE PROCEDURE sleeper() SELECT SLEEP(60) AS s;
DELIMITER //
CREATE PROCEDURE fails_after_rows() BEGIN SELECT seq FROM seq_1_to_5; SELECT * FROM no_such_table; END //
CREATE PROCEDURE fails_after_a_row() BEGIN SELECT 1 AS one; SELECT * FROM no_such_table; END //
DELIMITER ;
CREATE TABLE alltypes (
  id INT AUTO_INCREMENT PRIMARY KEY,
  ti TINYINT, tiu TINYINT UNSIGNED, bo BOOL, si SMALLINT, siu SMALLINT UNSIGNED, mi MEDIUMINT,
  miu MEDIUMINT UNSIGNED, i INT, iu INT UNSIGNED, bi BIGINT, biu BIGINT UNSIGNED,
  de DECIMAL(18,4), de0 DECIMAL(30,0), fl FLOAT, dbl DOUBLE, b1 BIT(1), b8 BIT(8), yr YEAR,
  dt DATE, tm TIME, tm3 TIME(3), dtt DATETIME, dtt6 DATETIME(6), ts TIMESTAMP NULL,
  ch CHAR(5), vc VARCHAR(50), tx TEXT, mt MEDIUMTEXT, lt LONGTEXT, js JSON, en ENUM('a','b'), st SET('x','y'),
  bn BINARY(4), vb VARBINARY(10), bl BLOB, lb LONGBLOB, lat VARCHAR(20) CHARACTER SET latin1, ip INET6, uu UUID
) CHARACTER SET utf8mb4;
INSERT INTO alltypes VALUES (NULL, -128, 255, TRUE, -32768, 65535, -8388608, 16777215, -2147483648, 4294967295,
  -9223372036854775808, 18446744073709551615, -12345678901234.5678, 123456789012345678901234567890, 1.1,
  0.30000000000000004, b'1', b'10100101', 2024, '2023-01-05', '-838:59:59', '13:45:01.123', '2023-01-05 01:02:03',
  '2023-01-05 01:02:03.654321', '2038-01-19 03:14:07', 'ab', '中文 账套😀', 'text "q" \\ / \t', 'mt', 'lt',
  '{"a": [1, 2]}', 'b', 'x,y', 'ab', 'xyz', 'blob', 'long', 'café', '::1', '123e4567-e89b-12d3-a456-426614174000');
INSERT INTO alltypes (id) VALUES (NULL);
INSERT INTO alltypes VALUES (NULL, 0, 0, FALSE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3.4e38, 1e308, b'0', b'0', 1901,
  '1000-01-01', '838:59:59', '00:00:00', '9999-12-31 23:59:59', '1000-01-01 00:00:00.000001', '1970-01-01 00:00:01',
  '', '', '', '', '', 'null', 'a', '', '', '', '', '', '', '::', '00000000-0000-0000-0000-000000000000');
CREATE TABLE big (id INT PRIMARY KEY, memo VARCHAR(40)) AS SELECT seq AS id, CONCAT('line ', seq) AS memo FROM seq_1_to_300000;
)";
    const std::string cmd = "mariadb --no-defaults --default-character-set=utf8mb4 -h127.0.0.1 -P" +
                            env_["MARIADB_TEST_PORT"] + " -u" + env_["MARIADB_TEST_USER"] + " -p" +
                            env_["MARIADB_TEST_PASSWORD"] + " " + env_["MARIADB_TEST_DATABASE"] + " < " +
                            sql.string() + " 2>&1";
    if (std::system(cmd.c_str()) != 0) error_ = "table set-up failed: " + cmd;
  }

  static void TearDownTestSuite() { StopTestServer(env_); }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_EQ(error_, "");
  }

  static std::string Description(const std::string& user, const std::string& password) {
    Json d = {{"DriverID", "MySQL"},
              {"Server", "127.0.0.1"},
              {"Port", std::stoi(env_["MARIADB_TEST_PORT"])},
              {"Database", env_["MARIADB_TEST_DATABASE"]},
              {"User_Name", user},
              {"Password", password}};
    return JsonWrite(d, JsonEscape::kUtf8);
  }
  static std::string Good() { return Description(env_["MARIADB_TEST_USER"], env_["MARIADB_TEST_PASSWORD"]); }
  static std::string Request(const std::string& route, const std::string& connection,
                             const std::string& sql) {
    Json data = {{"connection", JsonParseStrict(connection).value()}, {"sql", sql}};
    return route + "?" + JsonWrite(data);
  }

  // How many statements whose text holds part (no quotes in it) run on the server now, as
  // "[[n]]".
  std::string Running(const std::string& part) {
    const auto count =
        Ask(handler_, Request("korvel/database/all", Good(),
                              "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                              "CONCAT('%', '" +
                                  part + "', '%') AND ID <> CONNECTION_ID()"));
    return count.success ? count.response : count.message;
  }

  static inline std::map<std::string, std::string> env_;
  static inline std::string skip_;
  static inline std::string error_;
  DbHandler handler_{testing::IdleUiRunner()};
};

TEST_F(MariaDb, RowsColumnsGetAndAll) {
  const std::string sql = "SELECT * FROM kinds ORDER BY i IS NULL, i";
  auto all = Ask(handler_, Request("korvel/database/all", Good(), sql));
  ASSERT_TRUE(all.success) << all.code << " " << all.message;
  EXPECT_EQ(all.response,
            R"([[1,9007199254740993,12.34,3.5,1.1,"\u4e2d\u6587 \u8d26\u5957","ab","2023-01-05","13:45:01",)"
            R"("2023-01-05 01:02:03",1,null],)"
            R"([3,-1,-0.5,-2.25,0,"","x","1999-12-31","00:00:00","2000-01-01 00:00:00",0,null],)"
            R"([0,0,0,0,0,"","","","","",0,null]])");
  auto get = Ask(handler_, Request("korvel/database/get", Good(), sql));
  ASSERT_TRUE(get.success);
  EXPECT_EQ(get.response.rfind("[[1,", 0), 0u);
  EXPECT_EQ(get.response.find("],["), std::string::npos);
  auto define = Ask(handler_, Request("korvel/database/define", Good(), sql));
  ASSERT_TRUE(define.success) << define.message;
  EXPECT_EQ(define.response,
            R"([{"fieldName":"i","dataType":"INTEGER"},{"fieldName":"bi","dataType":"INTEGER"},)"
            R"({"fieldName":"d","dataType":"NUMERIC"},{"fieldName":"db","dataType":"REAL"},)"
            R"({"fieldName":"f","dataType":"REAL"},{"fieldName":"v","dataType":"TEXT"},)"
            R"({"fieldName":"c","dataType":"TEXT"},{"fieldName":"dt","dataType":"DATE"},)"
            R"({"fieldName":"tm","dataType":"DATETIME"},{"fieldName":"dtt","dataType":"DATETIME"},)"
            R"({"fieldName":"b","dataType":"INTEGER"},{"fieldName":"bl"}])");
  EXPECT_TRUE(
      Ask(handler_, "korvel/database/test?" + JsonWrite(Json{{"connection", *JsonParseStrict(Good())}}))
          .success);

  // The selection kind is compared exactly: "all" gives the first row only.
  DbSession base;
  RowExtract extract(base);
  std::string msg;
  ASSERT_TRUE(OkOr(extract.SetConfig(Good()), msg));
  extract.SetSQL("SELECT i FROM kinds WHERE i IS NOT NULL ORDER BY i", "all");
  EXPECT_EQ(TextOr(extract.GetJson(), msg), "[[1]]");
}

// get and define run the statement as the page wrote it: its own LIMIT, OFFSET and a
// trailing comment stay intact (nothing is appended to the text).
TEST_F(MariaDb, GetAndDefineKeepTheStatementsOwnLimitAndComments) {
  const std::string base = "SELECT i FROM kinds WHERE i IS NOT NULL ORDER BY i";
  const struct {
    std::string sql;
    std::string first;
  } cases[] = {
      {base + " DESC LIMIT 25", "[[3]]"},
      {base + " LIMIT 1 OFFSET 1", "[[3]]"},
      {base + " LIMIT 1, 5", "[[3]]"},
      {base + " LIMIT 0", "[]"},
      {base + " -- the first", "[[1]]"},
      {base + " # the first", "[[1]]"},
      {base + " DESC /* the last */", "[[3]]"},
      {"(" + base + " DESC LIMIT 2) UNION ALL (SELECT 7) ORDER BY i LIMIT 1 OFFSET 1", "[[3]]"},
  };
  for (const auto& c : cases) {
    auto get = Ask(handler_, Request("korvel/database/get", Good(), c.sql));
    ASSERT_TRUE(get.success) << c.sql << ": " << get.code << " " << get.message;
    EXPECT_EQ(get.response, c.first) << c.sql;
    auto define = Ask(handler_, Request("korvel/database/define", Good(), c.sql));
    ASSERT_TRUE(define.success) << c.sql << ": " << define.code << " " << define.message;
    EXPECT_EQ(define.response, R"([{"fieldName":"i","dataType":"INTEGER"}])") << c.sql;
  }
}

// A cursor read in batches gives the rows "all" gives: every kind of value, text in
// pieces, and more rows than a bound block holds.
TEST_F(MariaDb, CursorBatchesEqualAll) {
  for (const std::string sql :
       {"SELECT * FROM kinds ORDER BY i IS NULL, i",
        "SELECT seq, CONCAT('行', seq), seq / 7, REPEAT('x', seq % 300) FROM seq_1_to_20000",
        "SELECT REPEAT('账😀/', 1000), seq FROM seq_1_to_3"}) {
    auto open = Ask(handler_, Request("korvel/database/open", Good(), sql));
    ASSERT_TRUE(open.success) << open.message;
    const std::string cursor = JsonPathString(JsonParseStrict(open.response).value(), "cursor");
    std::string joined = "[";
    for (bool done = false; !done;) {
      auto fetch =
          Ask(handler_, "korvel/database/fetch?" + JsonWrite(Json{{"cursor", cursor}, {"rows", 3000}}));
      ASSERT_TRUE(fetch.success) << fetch.message;
      // The rows as the answer writes them: {"rows":[...],"done":...}.
      const std::string& text = fetch.response;
      const size_t end = text.rfind("],\"done\":");
      ASSERT_EQ(text.rfind("{\"rows\":[", 0), 0u);
      ASSERT_NE(end, std::string::npos);
      const std::string rows = text.substr(9, end - 9);
      if (!rows.empty()) joined += (joined.size() > 1 ? "," : "") + rows;
      done = text.substr(end) == "],\"done\":true}";
    }
    auto all = Ask(handler_, Request("korvel/database/all", Good(), sql));
    ASSERT_TRUE(all.success);
    EXPECT_EQ(joined + "]", all.response) << sql;
  }
  EXPECT_EQ(handler_.Cursors().Count(), 0u);
}

TEST_F(MariaDb, WrongPasswordAndSyntaxError) {
  const std::string bad = Description(env_["MARIADB_TEST_USER"], "velmora-secret-wrong");
  auto define = Ask(handler_, Request("korvel/database/define", bad, "SELECT 1"));
  EXPECT_FALSE(define.success);
  EXPECT_EQ(define.code, 1000);
  EXPECT_NE(define.message.find("Access denied"), std::string::npos) << define.message;
  EXPECT_EQ(define.message.find("sql:["), std::string::npos);

  auto get = Ask(handler_, Request("korvel/database/get", bad, "SELECT 1"));
  EXPECT_EQ(get.code, 1001);
  EXPECT_EQ(get.message.rfind("sql:[]\r\nmsg:[", 0), 0u) << get.message;
  EXPECT_NE(get.message.find("Access denied"), std::string::npos);
  EXPECT_EQ(get.message.find("velmora-secret-wrong"), std::string::npos);

  auto test = Ask(handler_, "korvel/database/test?" + JsonWrite(Json{{"connection", *JsonParseStrict(bad)}}));
  EXPECT_EQ(test.code, 1001);

  auto syntax = Ask(handler_, Request("korvel/database/all", Good(), "SELEC * FROM kinds"));
  EXPECT_EQ(syntax.code, 1001);
  EXPECT_EQ(syntax.message.rfind("sql:[SELEC * FROM kinds]\r\nmsg:[", 0), 0u) << syntax.message;
  EXPECT_NE(syntax.message.find("SQL syntax"), std::string::npos) << syntax.message;
}

// An error that comes after rows (part way through a result, or in a result that
// follows) fails the query through the client library and the ODBC driver alike.
TEST_F(MariaDb, ErrorsAfterRowsFailTheQuery) {
  DbEngineSettings over_odbc;
  over_odbc.mysql_over_odbc = true;
  const struct {
    const char* sql;
    const char* message;
    std::vector<const char*> routes;
  } cases[] = {
      {"CALL fails_after_rows()", "no_such_table", {"all"}},
      // "get" reads one row past the one it answers: an error right after that row is seen.
      {"CALL fails_after_a_row()", "no_such_table", {"all", "get"}},
      {"SELECT seq, IF(seq < 20000, seq, (SELECT seq FROM seq_1_to_2)) FROM seq_1_to_30000",
       "more than 1 row",
       {"all"}},
  };
  for (const auto& c : cases) {
    for (const DbEngineSettings& drivers : {DbEngineSettings{}, over_odbc}) {
      DbHandler handler(testing::IdleUiRunner(), drivers);
      for (const char* route : c.routes) {
        auto a = Ask(handler, Request(std::string("korvel/database/") + route, Good(), c.sql));
        EXPECT_EQ(a.code, 1001) << route << " " << c.sql << " over ODBC " << drivers.mysql_over_odbc << ": "
                                << a.response;
        EXPECT_EQ(a.message.rfind(std::string("sql:[") + c.sql + "]\r\nmsg:[", 0), 0u) << a.message;
        EXPECT_NE(a.message.find(c.message), std::string::npos) << a.message;
      }
    }
  }
}

TEST_F(MariaDb, TextOfFourByteCharactersBoundAndInPieces) {
  // 3000 characters are more than a bound column holds: that result is read in pieces,
  // whose ends cut the characters' UTF-8 sequences; the short column alone is bound.
  const std::string unit = "\\u8d26\\ud83d\\ude00\\/";
  const std::string twice = unit + unit;
  std::string long_text;
  for (int i = 0; i < 1000; ++i) long_text += unit;
  auto pieces =
      Ask(handler_, Request("korvel/database/all", Good(), "SELECT REPEAT('账😀/', 1000), REPEAT('账😀/', 2)"));
  ASSERT_TRUE(pieces.success) << pieces.message;
  EXPECT_EQ(pieces.response, "[[\"" + long_text + "\",\"" + twice + "\"]]");
  auto bound = Ask(handler_, Request("korvel/database/all", Good(), "SELECT REPEAT('账😀/', 2)"));
  ASSERT_TRUE(bound.success) << bound.message;
  EXPECT_EQ(bound.response, "[[\"" + twice + "\"]]");
}

// Passwords holding ; { } =, surrounding spaces and Chinese reach the server as given,
// through the client library and through the ODBC driver (a braced value there).
TEST_F(MariaDb, PasswordWithConnectionStringCharacters) {
  DbEngineSettings over_odbc;
  over_odbc.mysql_over_odbc = true;
  for (const DbEngineSettings& drivers : {DbEngineSettings{}, over_odbc}) {
    DbHandler handler(testing::IdleUiRunner(), drivers);
    for (const auto& [user, password] :
         {std::pair{"odd", "velmora-secret;b}c=d{e"}, std::pair{"spaced", " velmora-secret 密码}} "}}) {
      auto rows = Ask(handler, Request("korvel/database/all", Description(user, password),
                                       "SELECT CURRENT_USER(), '账套'"));
      ASSERT_TRUE(rows.success) << user << " over ODBC " << drivers.mysql_over_odbc << ": " << rows.message;
      EXPECT_EQ(rows.response.rfind(std::string("[[\"") + user + "@", 0), 0u) << rows.response;
      EXPECT_NE(rows.response.find(R"(,"\u8d26\u5957"]])"), std::string::npos) << rows.response;
    }
  }
}

// "korvel/database/all" and "open" of SELECT SLEEP(60) and "define" of a procedure running
// it (define describes a SELECT without running it), cancelled: KILL QUERY goes over a
// second connection, the job is gone within 2 s, no answer comes, the server no longer
// runs the statement and the next query answers.
TEST_F(MariaDb, CancelKillsTheRunningStatement) {
  for (const auto& [route, sql] : {std::pair{"korvel/database/all", "SELECT SLEEP(60)"},
                                   std::pair{"korvel/database/open", "SELECT SLEEP(60)"},
                                   std::pair{"korvel/database/define", "CALL sleeper()"}}) {
    SCOPED_TRACE(route);
    const auto cancelled = testing::CancelWhileRunning(handler_, Request(route, Good(), sql));
    ASSERT_TRUE(cancelled.claimed);
    EXPECT_TRUE(cancelled.freed);
    EXPECT_LT(cancelled.took_to_free, std::chrono::seconds(2));
    EXPECT_EQ(cancelled.answers, 0u);
    std::printf("%s: job gone %lld ms after the cancel\n", route,
                static_cast<long long>(cancelled.took_to_free.count()));
    EXPECT_EQ(Running("SLEEP(60)"), "[[0]]");
  }
  EXPECT_EQ(handler_.Cursors().Count(), 0u);
  // Nothing of the cancelled work runs on: the process is idle afterwards (a job that
  // went on reading, or a thread spinning on a dead statement, would use a core).
  const auto cpu_now = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  const auto cpu_before = cpu_now();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LT(cpu_now() - cpu_before, std::chrono::milliseconds(100));
}

// A fetch cancelled while it waits for the server's rows (100 ms apart: the stop check
// every 64 rows alone would take seconds): the statement is killed, the job is gone
// within 2 s without an answer, the cursor is closed.
TEST_F(MariaDb, CancelledFetchStopsTheStreamingStatement) {
  // Wide rows: the server sends when its network buffer is full.
  auto open = Ask(handler_, Request("korvel/database/open", Good(),
                                    "SELECT seq, SLEEP(0.1), REPEAT('x', 2000) FROM seq_1_to_100000"));
  ASSERT_TRUE(open.success) << open.message;
  const std::string cursor = JsonPathString(JsonParseStrict(open.response).value(), "cursor");
  const auto cancelled = testing::CancelWhileRunning(
      handler_, "korvel/database/fetch?" + JsonWrite(Json{{"cursor", cursor}, {"rows", 100000}}));
  ASSERT_TRUE(cancelled.claimed);
  EXPECT_TRUE(cancelled.freed);
  EXPECT_LT(cancelled.took_to_free, std::chrono::seconds(2));
  EXPECT_EQ(cancelled.answers, 0u);
  std::printf("fetch: job gone %lld ms after the cancel\n",
              static_cast<long long>(cancelled.took_to_free.count()));
  WaitUntil([&] { return handler_.Cursors().Count() == 0; }, std::chrono::seconds(1));
  EXPECT_EQ(handler_.Cursors().Count(), 0u);
  EXPECT_EQ(Running("SLEEP(0.1)"), "[[0]]");
}

// Results read through MariaDB's client library answer exactly what the ODBC driver's
// answer: every column type, NULLs, extremes, zero dates, expressions; "all", "get" and
// "define" alike.
TEST_F(MariaDb, ClientLibraryAnswersWhatTheOdbcDriverAnswers) {
  DbEngineSettings over_odbc;
  over_odbc.mysql_over_odbc = true;
  for (const std::string sql : {
           "SELECT * FROM alltypes ORDER BY id",
           "SELECT NULL AS n, 1 AS one, 1.5 AS d, 1e0 AS e, CAST('x' AS BINARY) AS cb, POINT(1, 1) AS pt, "
           "CAST(1 AS UNSIGNED) AS u, 12345678901 AS big, TRUE AS t, b'101' AS bits, X'41' AS hx, "
           "SEC_TO_TIME(100000) AS stt, TIME'-00:00:01.5' AS nt, CONVERT('é' USING latin1) AS lat, "
           "JSON_OBJECT('a', 1) AS jo, CAST('0000-00-00' AS DATE) AS zd, CAST('0000-00-00 00:00:00' AS "
           "DATETIME) AS zdt, "
           "CAST('0000-00-00 10:11:12' AS DATETIME) AS zdt2, CAST('2020-00-00' AS DATE) AS pd, 1/3 AS third, "
           "0.1e0 + 0.2e0 AS sum, -1e-300 AS tiny, 18446744073709551615 AS umax",
           "SELECT COUNT(*), SUM(i), AVG(fl), MAX(id), GROUP_CONCAT(vc ORDER BY id) FROM alltypes",
           "SELECT id, memo FROM big WHERE id <= 3000",
           "SELECT @unset AS v, @@version AS ver, 1 AS one;",
           "SHOW TABLES",
       }) {
    SCOPED_TRACE(sql);
    DbSession library;
    DbSession odbc(over_odbc);
    std::string msg;
    ASSERT_TRUE(OkOr(library.SetConfig(Good()), msg)) << msg;
    ASSERT_TRUE(OkOr(odbc.SetConfig(Good()), msg)) << msg;
    const std::string all = TextOr(library.All(sql), msg);
    ASSERT_EQ(msg, "");
    EXPECT_EQ(all, TextOr(odbc.All(sql), msg));
    EXPECT_EQ(TextOr(library.Get(sql), msg), TextOr(odbc.Get(sql), msg));
    EXPECT_EQ(TextOr(library.GetFields(sql), msg), TextOr(odbc.GetFields(sql), msg));
    EXPECT_EQ(msg, "");
  }
}

// "get" of a 300,000-row result answers its first row after the server has sent a
// small part of the result (its Rows_sent counter), and "define" has it send none:
// neither reads the whole result.
TEST_F(MariaDb, GetAndDefineOfALargeResultDoNotReadItAll) {
  const std::string sql = "SELECT id, memo, REPEAT('x', 500) AS pad FROM big ORDER BY id";
  // Each poll of the statement's end sends a row of its own; a busy machine polls more
  // often, so the polls are counted and left out.
  long long polls = 0;
  auto rows_sent = [this, &polls] {
    // The statement's session ends when the server notices the client gone.
    WaitUntil(
        [&] {
          ++polls;
          return Running("500) AS pad") == "[[0]]";
        },
        std::chrono::seconds(5), std::chrono::milliseconds(50));
    auto status = Ask(handler_, Request("korvel/database/all", Good(),
                                        "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                        "WHERE VARIABLE_NAME = 'ROWS_SENT'"));
    return std::stoll(status.response.substr(3)) - polls;
  };
  const long long before = rows_sent();
  auto get = Ask(handler_, Request("korvel/database/get", Good(), sql));
  ASSERT_TRUE(get.success) << get.message;
  EXPECT_EQ(get.response.rfind(R"([[1,"line 1","xxx)", 0), 0u) << get.response.substr(0, 100);
  const long long after_get = rows_sent();
  auto define = Ask(handler_, Request("korvel/database/define", Good(), sql));
  ASSERT_TRUE(define.success) << define.message;
  EXPECT_EQ(define.response,
            R"([{"fieldName":"id","dataType":"INTEGER"},{"fieldName":"memo","dataType":"TEXT"},)"
            R"({"fieldName":"pad","dataType":"TEXT"}])");
  const long long after_define = rows_sent();
  // Each count also sends the row of its own status query.
  std::printf("rows sent for get: %lld, for define: %lld (of 300000)\n", after_get - before - 1,
              after_define - after_get - 1);
  // Socket buffers hold a few MB, some thousand of these rows.
  EXPECT_LT(after_get - before, 100000);
  EXPECT_LE(after_define - after_get, 1);
}

// A server of its own, stopped in the middle of a query.
class MariaDbStopping : public MariaDb {
 protected:
  static void SetUpTestSuite() { StartTestServer(env_, skip_, error_); }
};

// The server freezes (SIGSTOP) while two statements read their rows. The one read with
// "database.readTimeout" (2 s) fails with an answer. The other is cancelled: not even the
// cancel reaches the frozen server, so its job is written off. The handler answers the
// next query at once, and destroying it (as quitting does) does not wait for the job.
TEST_F(MariaDbStopping, FrozenServerJobIsWrittenOffAndQuittingDoesNotWait) {
  const std::string sql = "SELECT seq, SLEEP(0.01) FROM seq_1_to_100000";
  const pid_t server = static_cast<pid_t>(std::stol(env_["MARIADB_TEST_PID"]));
  auto handler = std::make_unique<DbHandler>(testing::IdleUiRunner());
  db::DbEngineSettings with_timeout;
  with_timeout.read_timeout_seconds = 2;
  auto timed_handler = std::make_unique<DbHandler>(testing::IdleUiRunner(), with_timeout);
  auto timed = std::make_shared<velmora::testing::RecordingCallBack>();
  auto cancelled = std::make_shared<velmora::testing::RecordingCallBack>();
  ASSERT_TRUE(timed_handler->OnQuery(nullptr, nullptr, 901, Request("korvel/database/all", Good(), sql),
                                     false, timed));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // connected before the other starts
  ASSERT_TRUE(
      handler->OnQuery(nullptr, nullptr, 902, Request("korvel/database/all", Good(), sql), false, cancelled));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  const auto frozen = std::chrono::steady_clock::now();
  handler->OnQueryCanceled(nullptr, nullptr, 902);

  ASSERT_TRUE(timed->WaitFor(1, std::chrono::seconds(20))) << "no answer with a read time-out";
  std::printf("read time-out answered %lld ms after the freeze: %s\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - frozen)
                                         .count()),
              timed->Answers()[0].error_message.substr(0, 300).c_str());
  EXPECT_EQ(timed->Answers()[0].error_code, 1001);
  WaitUntil([&] { return timed_handler->Worker().JobCount() == 0; },
            std::chrono::seconds(2));  // the answered job ends
  EXPECT_EQ(timed_handler->Worker().JobCount(), 0u) << "the answered job should have ended";
  EXPECT_EQ(handler->Worker().JobCount(), 1u) << "the cancelled job cannot have ended";

  const Json access = *JsonParseStrict(testing::AccessDescription(testing::AccessFixture("typed_jet4.mdb")));
  const auto next = testing::Ask(
      *handler, "korvel/database/get?" +
                    JsonWrite(Json{{"connection", access}, {"sql", "SELECT Name FROM People WHERE ID = 1"}}));
  EXPECT_EQ(next.response, R"([["Anna"]])") << next.message;

  const auto quitting = std::chrono::steady_clock::now();
  handler.reset();
  timed_handler.reset();
  const auto quit_took = std::chrono::steady_clock::now() - quitting;
  std::printf(
      "handler gone %lld ms after quitting began\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(quit_took).count()));
  EXPECT_LT(quit_took, std::chrono::seconds(5));
  ::kill(server, SIGCONT);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(cancelled->Count(), 0u);
}

// The server is shut down while "korvel/database/all" is still reading its result (rows
// come 10 ms apart): the query is answered with 1001 and the driver's message, not left
// waiting; queries after it fail to connect, at once.
TEST_F(MariaDbStopping, ServerStoppedDuringAQueryGivesAnAnswer) {
  const std::string sql = "SELECT seq, SLEEP(0.01) FROM seq_1_to_100000";
  const pid_t server = static_cast<pid_t>(std::stol(env_["MARIADB_TEST_PID"]));
  const auto start = std::chrono::steady_clock::now();
  std::thread stopper([server] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::kill(server, SIGTERM);
  });
  auto all = Ask(handler_, Request("korvel/database/all", Good(), sql));
  stopper.join();
  ASSERT_TRUE(all.answered) << "no answer within 30 s";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_FALSE(all.success) << all.response.substr(0, 200);
  EXPECT_EQ(all.code, 1001);
  EXPECT_EQ(all.message.rfind("sql:[" + sql + "]\r\nmsg:[", 0), 0u) << all.message;

  WaitUntil([&] { return ::kill(server, 0) != 0; }, std::chrono::seconds(10), std::chrono::milliseconds(100));
  auto again = Ask(handler_, Request("korvel/database/all", Good(), "SELECT 1"));
  EXPECT_EQ(again.code, 1001);
  EXPECT_EQ(again.message.rfind("sql:[]\r\nmsg:[", 0), 0u) << again.message;
  auto define = Ask(handler_, Request("korvel/database/define", Good(), "SELECT 1"));
  EXPECT_EQ(define.code, 1000);
}

}  // namespace
}  // namespace velmora::db
