#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <vector>

#include "db_test_support.h"
#include "engines/db/connection_params.h"
#include "engines/db/db_base.h"
#include "engines/db/db_extract.h"
#include "engines/db/jet_sql.h"

namespace velmora::db {
namespace {

using testing::AccessDescription;
using testing::AccessFixture;
using testing::TScratchDir;

struct Outcome {
  std::string text;
  std::string msg;
};

Outcome RunSql(const std::string& description, const std::string& sql, const char* what = "All") {
  TDBBase base;
  Outcome o;
  if (!base.SetConfig(description, o.msg)) return o;
  std::string kind = what;
  if (kind == "All") o.text = base.All(sql, o.msg);
  else if (kind == "Get") o.text = base.Get(sql, o.msg);
  else o.text = base.GetFields(sql, o.msg);
  return o;
}

// ---- Access files ----

TEST(AccessEngine, EveryAccessTypeWithNullsAndWideText) {
  const std::string desc = AccessDescription(AccessFixture("typed_jet4.mdb"));
  auto rows = RunSql(desc, "SELECT * FROM Typed WHERE ID IN (1, 3, 5) ORDER BY ID");
  ASSERT_EQ(rows.msg, "");
  EXPECT_EQ(rows.text,
            R"([[1,"hello","\u4e2d\u6587 \u6d4b\u8bd5","short memo",7,1234,123456789,1.5,3.14159265358979,)"
            R"(1234.5678,12345.6789,"2024-02-29 13:45:01",true,"{6B29FC40-CA47-1067-B31D-00DD010662DA}",null],)"
            R"([3,"","","",0,0,0,0,0,0,0,"",false,"",null],)"
            R"([5,"quote ' and \"double\"","\ud83d\ude00 emoji and \u6f22\u5b57","line1\r\nline2",128,32767,)"
            R"(2147483647,0.1,0.1,0.0001,0.0001,"1999-12-31 23:59:59",true,"",null]])");
  auto fields = RunSql(desc, "SELECT * FROM Typed", "Fields");
  ASSERT_EQ(fields.msg, "");
  EXPECT_EQ(fields.text,
            R"([{"fieldName":"ID","dataType":"INTEGER"},{"fieldName":"TxtAscii","dataType":"TEXT"},)"
            R"({"fieldName":"TxtUnicode","dataType":"TEXT"},{"fieldName":"MemoC","dataType":"TEXT"},)"
            R"({"fieldName":"ByteC","dataType":"INTEGER"},{"fieldName":"IntC","dataType":"INTEGER"},)"
            R"({"fieldName":"LongC","dataType":"INTEGER"},{"fieldName":"SingleC","dataType":"REAL"},)"
            R"({"fieldName":"DoubleC","dataType":"REAL"},{"fieldName":"MoneyC","dataType":"NUMERIC"},)"
            R"({"fieldName":"NumC","dataType":"NUMERIC"},{"fieldName":"DateC","dataType":"DATETIME"},)"
            R"({"fieldName":"BoolC","dataType":"BOOLEAN"},{"fieldName":"GuidC","dataType":"TEXT"},)"
            R"({"fieldName":"OleC"}])");
}

TEST(AccessEngine, JetStatementsGiveTheRightRows) {
  const std::string desc = AccessDescription(AccessFixture("typed_jet4.mdb"));
  struct Case {
    const char* sql;
    const char* rows;
  } cases[] = {
      {"SELECT Name FROM People WHERE City IS NULL ORDER BY Name", R"([["Georg"],["Nils"]])"},
      {"SELECT TOP 3 [Name] FROM People ORDER BY ID DESC", R"([["Tao"],["Sven"],["Rosa"]])"},
      {"SELECT Name FROM People WHERE Born < #1/1/1966# ORDER BY Born", R"([["Anna"],["Bob"],["Chen Wei"]])"},
      {"SELECT Name FROM People WHERE Born >= #1985-01-01# AND Score IS NULL", R"([["Olga"],["Tao"]])"},
      {"SELECT COUNT(*), City FROM People GROUP BY City HAVING COUNT(*) > 3 ORDER BY City",
       R"([[4,"Berlin"],[4,"Lima"],[4,"\u5317\u4eac"]])"},
      {"SELECT DISTINCT City FROM People WHERE City LIKE 'P*'", R"([["Paris"]])"},
      {"SELECT p.Name, t.TxtAscii FROM People AS p INNER JOIN Typed AS t ON t.ID = p.ID WHERE p.ID BETWEEN 1 AND 2",
       R"([["Anna","hello"],["Bob","extremes"]])"},
      {"SELECT Name & ' (' & City & ')', IIF(Active = True, 'yes', 'no') FROM People WHERE ID = 3",
       R"x([["Chen Wei (\u5317\u4eac)","yes"]])x"},
      {"SELECT Name FROM People WHERE city = 'berlin' AND NOT Active", R"([["Anna"],["Pia"]])"},
      {"SELECT D FROM Dates WHERE ID IN (1, 2, 10) ORDER BY ID",
       R"([["1899-12-30 13:45:00"],["1899-12-29 00:00:00"],["9999-12-31 23:59:59"]])"},
  };
  for (const auto& c : cases) {
    auto o = RunSql(desc, c.sql);
    EXPECT_EQ(o.msg, "") << c.sql;
    EXPECT_EQ(o.text, c.rows) << c.sql;
  }
}

TEST(AccessEngine, Jet3FileAndCompressedUnicodeText) {
  auto jet3 = RunSql(AccessDescription(AccessFixture("jet3_testV1997.mdb")),
                  "SELECT A, E, G, H, I FROM Table1 WHERE G < #1980-01-01#");
  EXPECT_EQ(jet3.msg, "");
  EXPECT_EQ(jet3.text, R"([["abcdefg",333333333,"1974-09-21 00:00:00",3.5,true]])");
  auto uni = RunSql(AccessDescription(AccessFixture("jet4_unicode_testUnicodeCompV2003.mdb")),
                 "SELECT [Unicode] FROM [Table] WHERE ID = 5");
  EXPECT_EQ(uni.msg, "");
  EXPECT_EQ(uni.text, R"([["\u6f22\u5b57\u4eee\u540d\u4ea4\u3058\u308a\u6587"]])");
}

TEST(AccessEngine, GetAllAndEmptyResults) {
  const std::string desc = AccessDescription(AccessFixture("typed_jet4.mdb"));
  EXPECT_EQ(RunSql(desc, "SELECT ID FROM People WHERE ID < 4 ORDER BY ID", "Get").text, "[[1]]");
  EXPECT_EQ(RunSql(desc, "SELECT ID FROM People WHERE ID < 0", "Get").text, "[]");
  EXPECT_EQ(RunSql(desc, "SELECT ID FROM People WHERE ID < 0").text, "[]");
  // Unnamed expressions are named as Jet names them.
  EXPECT_EQ(RunSql(desc, "SELECT COUNT(*), Name AS N FROM People", "Fields").text,
            R"([{"fieldName":"Expr1000","dataType":"INTEGER"},{"fieldName":"N","dataType":"TEXT"}])");
}

TEST(AccessEngine, Errors) {
  TScratchDir dir;
  std::ofstream(dir.path() / "not.mdb") << "plain text, not a database";
  struct Case {
    std::string description;
    std::string sql;
    std::string msg_part;
  } cases[] = {
      {AccessDescription("/nowhere/missing.mdb"), "SELECT 1", "Could not find file '/nowhere/missing.mdb'."},
      {AccessDescription((dir.path() / "not.mdb").string()), "SELECT 1", "is not an Access database"},
      {AccessDescription(AccessFixture("typed_jet4.mdb")), "SELECT * FROM NoSuchTable", "no such table: NoSuchTable"},
      {AccessDescription(AccessFixture("typed_jet4.mdb")), "SELEC Name FROM People", "syntax error"},
      {AccessDescription(AccessFixture("typed_jet4.mdb")), "DELETE FROM People", "no result set"},
      // A page's SQL can ask for an integer no integer holds.
      {AccessDescription(AccessFixture("typed_jet4.mdb")), "SELECT CLng(1e300)", "Overflow"},
  };
  for (const auto& c : cases) {
    auto o = RunSql(c.description, c.sql);
    EXPECT_EQ(o.text, "") << c.sql;
    EXPECT_NE(o.msg.find(c.msg_part), std::string::npos) << o.msg;
  }
}

// ---- ODBC families without a server ----

class SqliteOdbc : public ::testing::Test {
 protected:
  void SetUp() override {
    // A file name with characters a connection string treats specially.
    file_ = (dir_.path() / "a}b=c (1).db").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE t(id INTEGER, name VARCHAR(20), amount NUMERIC(10,2), d DATE, ts TIMESTAMP,"
                           " f DOUBLE, b BIT);"
                           "INSERT INTO t VALUES (1, '中文', 12.34, '2023-01-05', '2023-01-05 01:02:03', 1.5, 1);"
                           "INSERT INTO t VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  std::string Description() const {
    Json d = {{"DriverID", "ODBC"}, {"ODBCDriver", "SQLite3"}, {"Database", file_}};
    return JsonWrite(d, JsonEscape::Utf8);
  }
  TScratchDir dir_;
  std::string file_;
};

TEST_F(SqliteOdbc, RowsColumnsAndQuotedValues) {
  auto rows = RunSql(Description(), "SELECT * FROM t ORDER BY id");
  ASSERT_EQ(rows.msg, "");
  EXPECT_EQ(rows.text,
            R"([[1,"\u4e2d\u6587",12.34,"2023-01-05","2023-01-05 01:02:03",1.5,true],[2,"",0,"","",0,false]])");
  auto fields = RunSql(Description(), "SELECT id, name, d, ts, f, b FROM t", "Fields");
  EXPECT_EQ(fields.text,
            R"([{"fieldName":"id","dataType":"INTEGER"},{"fieldName":"name","dataType":"TEXT"},)"
            R"({"fieldName":"d","dataType":"DATE"},{"fieldName":"ts","dataType":"DATETIME"},)"
            R"({"fieldName":"f","dataType":"REAL"},{"fieldName":"b","dataType":"BOOLEAN"}])");
}

TEST_F(SqliteOdbc, ExtractErrorTextsAndSelectionKind) {
  TDBBase base;
  TExtract extract(base);
  std::string msg;
  ASSERT_TRUE(extract.SetConfig(Description(), msg));
  extract.SetSQL("SELECT id FROM t ORDER BY id", "all");  // only "All" means every row
  EXPECT_EQ(extract.GetJson(msg), "[[1]]");
  extract.SetSQL("SELECT id FROM t ORDER BY id", "All");
  EXPECT_EQ(extract.GetJson(msg), "[[1],[2]]");
  extract.SetSQL("", "All");
  EXPECT_EQ(extract.GetJson(msg), "");
  extract.SetSQL("SELECT nope FROM t", "All");
  try {
    extract.GetJson(msg);
    FAIL() << "no exception";
  } catch (const EDBException& e) {
    EXPECT_EQ(e.Code(), 1001);
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("sql:[SELECT nope FROM t]\r\nmsg:[", 0), 0u) << text;
    EXPECT_NE(text.find("no such column"), std::string::npos) << text;
    EXPECT_EQ(text.back(), ']');
  }
  // An empty description does nothing and raises nothing.
  TDBBase other;
  TExtract unset(other);
  std::string none;
  EXPECT_FALSE(unset.SetConfig("", none));
}

TEST(OdbcFamilies, ConnectionFailuresSayWhy) {
  struct Case {
    const char* description;
    const char* msg_part;
  } cases[] = {
      {R"({"DriverID":"MSSQL","Server":"127.0.0.1","Port":1,"Database":"x","User_Name":"sa","Password":"velmora-secret;ss}word"})",
       "Unable to connect"},
      {R"({"DriverID":"MSSQL","Server":"127.0.0.1,1","User_Name":"sa","Password":"pw"})", "Unable to connect"},
      {R"({"DriverID":"Ora","Database":"orcl","User_Name":"u","Password":"p"})", "Oracle ODBC driver is not installed"},
      {R"({"DriverID":"Sybase"})", "Driver ID [Sybase] is unknown"},
      {R"({"Database":"x"})", "no DriverID"},
      {R"({"DriverID":"ODBC","ODBCDriver":"/tmp/evil.so"})", "is not installed"},
      {R"({"DriverID":"ODBC","ODBCDriver":"SQLite3","Database":"/tmp/x.db","ODBCAdvanced":"Timeout=5;DRIVER=/tmp/evil.so"})",
       "ODBCAdvanced may not set DRIVER"},
      {R"({"DriverID":"ODBC"})", "needs DataSource or ODBCDriver"},
      // The SQLite driver reads no braces: a ";" there is refused, never split.
      {R"({"DriverID":"ODBC","ODBCDriver":"SQLite3","Database":"/tmp/x.db;LoadExt=/tmp/evil.so"})",
       "holds a \";\""},
      {R"("not an object")", "not a JSON object"},
  };
  for (const auto& c : cases) {
    TDBBase base;
    std::string msg;
    EXPECT_FALSE(base.SetConfig(c.description, msg)) << c.description;
    EXPECT_NE(msg.find(c.msg_part), std::string::npos) << c.description << " -> " << msg;
    EXPECT_EQ(msg.find("pa;ss}word"), std::string::npos);
    EXPECT_FALSE(base.Connected());
  }
}

TEST(ConnectionString, ValuesCannotAddKeywords) {
  struct Case {
    const char* value;
    const char* quoted;
  } cases[] = {
      {"plain", "plain"},
      {"a;DRIVER=/tmp/x.so", "{a;DRIVER=/tmp/x.so}"},
      {"x};DRIVER={y", "{x}};DRIVER={y}"},
      {" padded ", "{ padded }"},
      {"", "{}"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteOdbcValue(c.value).value_or("?"), c.quoted) << c.value;
  EXPECT_FALSE(QuoteOdbcValue(std::string_view("a\0b", 3)).has_value());

  TConnectionParams p;
  std::string msg;
  ASSERT_TRUE(p.Parse(R"({"DriverID":"MySQL","Server":"db.local","Port":3306,"Database":"账套",)"
                      R"("User_Name":"u","Password":"p;w}d"})",
                      msg));
  EXPECT_EQ(BuildOdbcConnectionString(p, DbFamily::MySQL, {}, msg),
            "DRIVER=MariaDB Unicode;SERVER=db.local;PORT=3306;DATABASE=账套;UID=u;PWD={p;w}}d};CHARSET=utf8mb4;");
}

TEST(JetSql, Translation) {
  // Each statement translates, and the translation holds these pieces (what the rows
  // of such statements are is checked by running them, in jet_sql_test.cpp).
  struct Case {
    const char* jet;
    std::vector<const char*> pieces;
  } cases[] = {
      {"SELECT TOP 5 * FROM [My Table] ORDER BY a", {"SELECT * FROM [My Table] ORDER BY [a] COLLATE", "jet_rank <= 5)"}},
      {"select distinct top 2 a from t;", {"SELECT DISTINCT [a] FROM [t]", " LIMIT 2"}},
      {"SELECT * FROM t WHERE d > #12/31/2023# AND e <= #2024-01-05 13:45#",
       {"> '2023-12-31 00:00:00'", "<= '2024-01-05 13:45:00'"}},
      {"SELECT a & \"x'y\" FROM t WHERE b = True OR c = False", {"jet_concat([a], 'x''y')", "[b] = -1", "[c] = 0"}},
      {"SELECT * FROM t WHERE n LIKE 'A*?' AND m LIKE '50%'", {"jet_like([n], 'A*?')", "jet_like([m], '50%')"}},
      {"SELECT * FROM t WHERE x IN (SELECT TOP 1 y FROM u ORDER BY y)", {"IN (SELECT [y] FROM [u] ORDER BY [y]", "LIMIT 1))"}},
      {"SELECT Left(a, 2), a Mod 3, 'TOP 5 & True' FROM t", {"jet_left([a], 2)", "jet_mod([a], 3)", "'TOP 5 & True'"}},
      {"SELECT '#1/1/2000#', [a&b] FROM t", {"SELECT '#1/1/2000#', [a&b] FROM [t]"}},
  };
  for (const auto& c : cases) {
    const TJetTranslation t = TranslateJetSql(c.jet);
    EXPECT_EQ(t.error, "") << c.jet;
    for (const char* piece : c.pieces) EXPECT_NE(t.sql.find(piece), std::string::npos) << c.jet << " -> " << t.sql;
  }
  EXPECT_EQ(ReferencedNames("SELECT a FROM [My Table] t JOIN Other ON 1"),
            (std::set<std::string>{"a", "from", "join", "my table", "on", "other", "select", "t"}));
}

}  // namespace
}  // namespace velmora::db
