#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "db_handler_support.h"
#include "engines/db/odbc_connection_string.h"
#include "handlers/db/db_jobs.h"
#include "support/db_test_support.h"

namespace velmora::db {
namespace {

using testing::AccessDescription;
using testing::AccessFixture;
using testing::Ask;
using velmora::testing::TempFolder;

std::string AccessRequest(const std::string& route, const std::string& sql) {
  Json data = {{"connection", *JsonParseStrict(AccessDescription(AccessFixture("typed_jet4.mdb")))},
               {"sql", sql}};
  return route + "?" + JsonWrite(data);
}

TEST(DbHandler, RoutesMatchExactly) {
  DbHandler handler(testing::IdleUiRunner());
  auto rows = Ask(handler, AccessRequest("korvel/database/get", "SELECT Name FROM People ORDER BY ID"));
  ASSERT_TRUE(rows.success) << rows.message;
  EXPECT_EQ(rows.response, R"([["Anna"]])");
  for (const char* path :
       {"Korvel/database/get", "korvel/database/GET", "korvel/database", "korvel/database/get/"})
    EXPECT_FALSE(Ask(handler, AccessRequest(path, "SELECT 1")).claimed) << path;
  // Every route of the table is claimed (some answer at once for want of data).
  for (const BoundRoute& route : handler.Routes()) {
    if (route.thread == RouteThread::kUi) continue;  // dialogs and launches need the UI thread
    EXPECT_TRUE(Ask(handler, route.path + "?{}").claimed) << route.path;
  }
}

TEST(DbHandler, EveryQueryIsAnswered) {
  DbHandler handler(testing::IdleUiRunner());
  const std::string connection =
      JsonWrite(*JsonParseStrict(AccessDescription(AccessFixture("typed_jet4.mdb"))));
  Json locked_description = *JsonParseStrict(AccessDescription(AccessFixture("jet4_database_password.mdb")));
  locked_description["Password"] = "velmora-secret";
  const std::string locked = JsonWrite(locked_description);
  struct Case {
    std::string request;
    bool success;
    int code;
    std::string message_start;
  } cases[] = {
      {"korvel/database/get", true, 0, ""},
      {"korvel/database/all?", true, 0, ""},
      {"korvel/database/define", true, 0, ""},
      {"korvel/database/test", false, 1000, kDbConnectFailedText},
      {R"(korvel/database/test?{"connection":""})", false, 1000, kDbConnectFailedText},
      {R"(korvel/database/all?{"sql":"SELECT 1"})", false, 1000, "The request has no connection"},
      {R"(korvel/database/get?{"connection":{},"sql":"SELECT 1"})", false, 1000,
       "The request has no connection"},
      {R"(korvel/database/define?{"sql":"SELECT 1"})", false, 1000, "The request has no connection"},
      {"korvel/database/all?{\"connection\":" + connection + "}", false, 1001,
       "sql:[]\r\nmsg:[The request has no sql"},
      {"korvel/database/define?{\"connection\":" + connection + ",\"sql\":\"\"}", false, 1001,
       "sql:[]\r\nmsg:["},
      {R"(korvel/database/define?{"connection":{"DriverID":"MSAcc","Database":"/nowhere.mdb"},"sql":"SELECT 1"})",
       false, 1000, "Could not find file '/nowhere.mdb'."},
      {R"(korvel/database/test?{"connection":{"DriverID":"MSAcc","Database":"/nowhere.mdb"}})", false, 1001,
       "sql:[]\r\nmsg:[Could not find file"},
      // A wrong database password fails as a failed connect does.
      {"korvel/database/define?{\"connection\":" + locked + ",\"sql\":\"SELECT * FROM Table1\"}", false, 1000,
       "Not a valid password."},
      {"korvel/database/get?{\"connection\":" + locked + ",\"sql\":\"SELECT * FROM Table1\"}", false, 1001,
       "sql:[]\r\nmsg:[Not a valid password.]"},
      // The description may also come as a string holding its JSON text.
      {"korvel/database/all?" +
           JsonWrite(Json{{"connection", connection}, {"sql", "SELECT COUNT(*) FROM Dates"}}),
       true, 0, "[[10]]"},
  };
  for (const auto& c : cases) {
    auto a = Ask(handler, c.request);
    ASSERT_TRUE(a.claimed && a.answered) << c.request;
    EXPECT_EQ(a.success, c.success) << c.request << " -> " << a.message;
    if (c.success) {
      EXPECT_EQ(a.response, c.message_start) << c.request;
    } else {
      EXPECT_EQ(a.code, c.code) << c.request;
      EXPECT_EQ(a.message.rfind(c.message_start, 0), 0u) << c.request << " -> " << a.message;
    }
  }
}

TEST(DbHandler, ColumnListAndRowsOfAnAccessFile) {
  DbHandler handler(testing::IdleUiRunner());
  auto define =
      Ask(handler, AccessRequest("korvel/database/define", "SELECT ID, Born, Score, Active FROM People"));
  ASSERT_TRUE(define.success) << define.message;
  EXPECT_EQ(define.response,
            R"([{"fieldName":"ID","dataType":"INTEGER"},{"fieldName":"Born","dataType":"DATETIME"},)"
            R"({"fieldName":"Score","dataType":"REAL"},{"fieldName":"Active","dataType":"BOOLEAN"}])");
  auto all =
      Ask(handler, AccessRequest("korvel/database/all", "SELECT ID, Score FROM People WHERE ID IN (4, 5)"));
  EXPECT_EQ(all.response, "[[4,56.75],[5,0]]");
}

// A cancelled query's statement stops: the job leaves the pool within 2 s, the query
// gets no answer, and the handler answers the next query. A SQLite file over ODBC (the
// driver's SQLCancel interrupts it) and an Access file (its SQLite copy is interrupted)
// each run a statement that would take far longer than the test.
TEST(DbHandler, CancelStopsTheRunningStatement) {
  TempFolder dir;
  const std::string file = (dir.Path() / "long.db").string();
  std::ofstream(file).close();
  const Json sqlite_odbc = {{"DriverID", "ODBC"}, {"ODBCDriver", "SQLite3"}, {"Database", file}};
  const std::string endless =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
      "SELECT COUNT(*) FROM c WHERE x < 100000000000";
  struct Case {
    const char* label;
    std::string request;
  } cases[] = {
      {"sqlite over odbc, all",
       "korvel/database/all?" + JsonWrite(Json{{"connection", sqlite_odbc}, {"sql", endless}})},
      {"sqlite over odbc, define",
       "korvel/database/define?" + JsonWrite(Json{{"connection", sqlite_odbc}, {"sql", endless}})},
      {"access copy",
       AccessRequest("korvel/database/all",
                     "SELECT COUNT(*) FROM People a, People b, People c, People d, People e, People f, "
                     "People g, People h, People i, People j, People k, People l, People m")},
  };
  DbHandler handler(testing::IdleUiRunner());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto cancelled = testing::CancelWhileRunning(handler, c.request);
    ASSERT_TRUE(cancelled.claimed);
    EXPECT_TRUE(cancelled.freed);
    EXPECT_LT(cancelled.took_to_free, std::chrono::seconds(2));
    EXPECT_EQ(cancelled.answers, 0u);
    std::printf("%s: job gone %lld ms after the cancel\n", c.label,
                static_cast<long long>(cancelled.took_to_free.count()));
    const auto next =
        Ask(handler, AccessRequest("korvel/database/get", "SELECT Name FROM People ORDER BY ID"));
    EXPECT_EQ(next.response, R"([["Anna"]])") << next.message;
  }
}

TEST(KingdeeMini, WorkFolderAndWorkgroupFile) {
  TempFolder program, work;
  std::filesystem::create_directories(program.Path() / "engine" / "KingdeeMini");
  std::ofstream(program.Path() / "engine" / "KingdeeMini" / "System.mda") << "shipped";
  const std::string root = (work.Path() / "deep" / "root").string();
  const std::string answer =
      KingdeeMiniAnswer({"/data/账套 1.mda", "/data/b.MDB"}, program.Path().string(), root);
  const Json a = *JsonParseStrict(answer);
  EXPECT_EQ(a["Count"], 2);
  EXPECT_EQ(a["Files"][0]["db"], "/data/账套 1.mda");
  EXPECT_EQ(a["Files"][0]["file"], "账套 1.mda");
  EXPECT_EQ(a["Files"][1]["file"], "b.MDB");
  EXPECT_EQ(a["SystemDB"], root + "/KingdeeMini/System.mda");
  std::string copied;
  std::getline(std::ifstream(root + "/KingdeeMini/System.mda"), copied);
  EXPECT_EQ(copied, "shipped");

  // An existing workgroup file is left as it is; a missing source is no error.
  std::ofstream(root + "/KingdeeMini/System.mda") << "user's own";
  KingdeeMiniAnswer({"/x.mda"}, program.Path().string(), root);
  std::getline(std::ifstream(root + "/KingdeeMini/System.mda"), copied);
  EXPECT_EQ(copied, "user's own");
  EXPECT_EQ(*JsonParseStrict(KingdeeMiniAnswer({}, "/nowhere", root)),
            (Json{{"Files", Json::array()}, {"Count", 0}, {"SystemDB", root + "/KingdeeMini/System.mda"}}));
}

TEST(DbHandler, DriverNamesFromConfig) {
  auto settings =
      DbEngineSettingsFromConfig(*JsonParseStrict(R"({"odbc":{"drivers":{"MSSQL":"ODBC Driver 18"}}})"));
  EXPECT_EQ(settings.OdbcDriver("MSSQL"), "ODBC Driver 18");
  EXPECT_EQ(settings.OdbcDriver("Ora"), "");
  // The driver a connection loads: the configured one, else its kind's default.
  for (const auto& [driver_id, driver] :
       {std::pair{"MSSQL", "ODBC Driver 18"}, {"MySQL", "MariaDB Unicode"}}) {
    ConnectionParams p;
    std::string msg;
    ASSERT_TRUE(p.FromJson(Json{{"DriverID", driver_id}}).IsOk());
    EXPECT_EQ(BuildOdbcConnectionString(p, settings, msg).rfind(std::string("DRIVER=") + driver + ";", 0), 0u)
        << driver_id << ": " << msg;
  }
}

}  // namespace
}  // namespace velmora::db
