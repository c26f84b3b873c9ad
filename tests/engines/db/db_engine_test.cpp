#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "common/ansi_code_page.h"
#include "engines/db/access/jet_sql.h"
#include "engines/db/connection_params.h"
#include "engines/db/db_session.h"
#include "engines/db/odbc_connection_string.h"
#include "engines/db/row_extract.h"
#include "support/db_test_support.h"

namespace velmora::db {
namespace {

using testing::AccessDescription;
using testing::AccessFixture;
using testing::OkOr;
using testing::TextOr;
using velmora::testing::TempFolder;
using namespace std::string_literals;

struct Outcome {
  std::string text;
  std::string msg;
};

Outcome RunSql(const std::string& description, const std::string& sql, const char* what = "All",
               int jet3_code_page = kDefaultAnsiCodePage) {
  DbEngineSettings settings;
  settings.jet3_code_page = jet3_code_page;
  DbSession base(settings);
  Outcome o;
  if (!OkOr(base.SetConfig(description), o.msg)) return o;
  std::string kind = what;
  if (kind == "All")
    o.text = TextOr(base.All(sql), o.msg);
  else if (kind == "Get")
    o.text = TextOr(base.Get(sql), o.msg);
  else
    o.text = TextOr(base.GetFields(sql), o.msg);
  return o;
}

// ---- Access files ----

TEST(AccessEngine, EveryAccessTypeWithNullsAndWideText) {
  const std::string desc = AccessDescription(AccessFixture("typed_jet4.mdb"));
  auto rows = RunSql(desc, "SELECT * FROM Typed WHERE ID IN (1, 3, 5) ORDER BY ID");
  ASSERT_EQ(rows.msg, "");
  EXPECT_EQ(
      rows.text,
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
      {"SELECT p.Name, t.TxtAscii FROM People AS p INNER JOIN Typed AS t ON t.ID = p.ID WHERE p.ID BETWEEN 1 "
       "AND 2",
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
  TempFolder dir;
  std::ofstream(dir.Path() / "not.mdb") << "plain text, not a database";
  ASSERT_EQ(::mkfifo((dir.Path() / "pipe.mdb").c_str(), 0600), 0);
  struct Case {
    std::string description;
    std::string sql;
    std::string msg_part;
  } cases[] = {
      {AccessDescription("/nowhere/missing.mdb"), "SELECT 1", "Could not find file '/nowhere/missing.mdb'."},
      {AccessDescription((dir.Path() / "not.mdb").string()), "SELECT 1", "is not an Access database"},
      // libmdb would block on a FIFO without a writer and read a device for ever.
      {AccessDescription((dir.Path() / "pipe.mdb").string()), "SELECT 1",
       "it is a FIFO (named pipe), not a regular file"},
      {AccessDescription("/dev/zero"), "SELECT 1",
       "Cannot read '/dev/zero': it is a character device, not a regular file"},
      {AccessDescription(AccessFixture("typed_jet4.mdb")), "SELECT * FROM NoSuchTable",
       "no such table: NoSuchTable"},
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

// A change of a fixture's bytes: at offset, the bytes from become the bytes to.
struct Patch {
  size_t offset;
  std::string from, to;
};

// A copy of a fixture with patches applied. Each byte is XOR-ed with the difference,
// so a patch works the same under the RC4 mask of page 0 as in plain bytes.
std::string PatchedCopy(const TempFolder& dir, const std::string& fixture,
                        const std::vector<Patch>& patches) {
  std::ifstream in(AccessFixture(fixture), std::ios::binary);
  std::ostringstream read;
  read << in.rdbuf();
  std::string bytes = std::move(read).str();
  for (const Patch& p : patches)
    for (size_t i = 0; i < p.to.size(); ++i)
      bytes[p.offset + i] = static_cast<char>(bytes[p.offset + i] ^ p.from[i] ^ p.to[i]);
  static int copies = 0;
  const std::string path = (dir.Path() / (std::to_string(++copies) + "-" + fixture)).string();
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string WithPassword(const std::string& file, const char* password) {
  Json d = *JsonParseStrict(AccessDescription(file));
  if (password) d["Password"] = password;
  return JsonWrite(d, JsonEscape::kUtf8);
}

TEST(AccessEngine, Jet3TextInTheCodePageOfItsWindows) {
  // The file declares a Western sort order (0x0409, at 0x3A) and holds GBK text.
  TempFolder dir;
  const std::string as_is = AccessFixture("jet3_gbk_text.mdb");
  const std::string prc = PatchedCopy(dir, "jet3_gbk_text.mdb", {{0x3A, "\x09\x04", "\x04\x08"}});
  const std::string taiwan = PatchedCopy(dir, "jet3_gbk_text.mdb", {{0x3A, "\x09\x04", "\x04\x04"}});
  // Table and column names in GBK: "账套表" and "金额12", where "table1" and "field1" were.
  const std::string names = PatchedCopy(dir, "jet3_gbk_text.mdb",
                                        {{37785, "table1", "\xD5\xCB\xCC\xD7\xB1\xED"},
                                         {59483, "field1",
                                          "\xBD\xF0\xB6\xEE"
                                          "12"}});
  const char* sql = "SELECT field1 FROM table1 WHERE ID = 2";
  const char* gbk_sql = "SELECT [金额12] FROM 账套表 WHERE ID = 2";
  struct Case {
    std::string file;
    int configured;
    const char* sql;
    std::string rows;
  } cases[] = {
      {as_is, 936, sql, R"([["GBK\u7f16\u7801"]])"},
      {as_is, 1252, sql, R"([["GBK\u00b1\u00e0\u00c2\u00eb"]])"},
      {prc, 1252, sql, R"([["GBK\u7f16\u7801"]])"},
      {taiwan, 936, sql, R"([["GBK\u6664\u93a2"]])"},
      {names, 936, gbk_sql, R"([["GBK\u7f16\u7801"]])"},
  };
  for (const auto& c : cases) {
    auto o = RunSql(AccessDescription(c.file), c.sql, "All", c.configured);
    EXPECT_EQ(o.msg, "") << c.file;
    EXPECT_EQ(o.text, c.rows) << c.file << " " << c.configured;
  }
  EXPECT_EQ(RunSql(AccessDescription(names), gbk_sql, "Fields").text,
            R"([{"fieldName":"\u91d1\u989d12","dataType":"TEXT"}])");
  EXPECT_EQ(RunSql(AccessDescription(as_is), "SELECT 1", "All", 1).msg,
            "The code page 1 (access.jet3CodePage) is not known");
  // Jet 4 text is UTF-16 whatever the setting.
  EXPECT_EQ(
      RunSql(AccessDescription(AccessFixture("typed_jet4.mdb")), "SELECT TxtUnicode FROM Typed WHERE ID = 1")
          .text,
      R"([["\u4e2d\u6587 \u6d4b\u8bd5"]])");

  struct ConfigCase {
    const char* config;
    int code_page;
  } configs[] = {
      {R"({})", 936},
      {R"({"access":{"jet3CodePage":1252}})", 1252},
      {R"({"access":{"jet3CodePage":"950"}})", 950},
      {R"({"access":{"jet3CodePage":0}})", 936},
      {R"({"access":{"jet3CodePage":"GBK"}})", 936},
  };
  for (const auto& c : configs)
    EXPECT_EQ(AnsiCodePageFromConfig(*JsonParseStrict(c.config)), c.code_page) << c.config;
}

TEST(AccessEngine, LargeNumberColumnsAreExactIntegers) {
  const std::string file = AccessFixture("ace_large_number.accdb");
  EXPECT_EQ(RunSql(AccessDescription(file), "SELECT * FROM [Table]").text, "[[1,42]]");
  EXPECT_EQ(RunSql(AccessDescription(file), "SELECT * FROM [Table]", "Fields").text,
            R"([{"fieldName":"ID","dataType":"INTEGER"},{"fieldName":"Numeric","dataType":"INTEGER"}])");
  // 2^53 + 1, which no double holds: 42 (0x2A) at 360439 becomes 0x0020'0000'0000'0001.
  TempFolder dir;
  const std::string big =
      PatchedCopy(dir, "ace_large_number.accdb", {{360439, "\x2A\0\0\0\0\0\0\0"s, "\x01\0\0\0\0\0\x20\0"s}});
  EXPECT_EQ(
      RunSql(AccessDescription(big), "SELECT ID, Numeric FROM [Table] WHERE Numeric = 9007199254740993").text,
      "[[1,9007199254740993]]");
}

TEST(AccessEngine, DatabasePassword) {
  TempFolder dir;
  const std::string jet4 = AccessFixture("jet4_database_password.mdb");
  // Jet 3 keeps its password in plain bytes under the page mask.
  const std::string jet3 = PatchedCopy(dir, "jet3_testV1997.mdb", {{0x42, std::string(3, '\0'), "abc"}});
  // Access 2007 and later encrypt the whole file; the encryption header's size is at 0x299.
  const std::string encrypted =
      PatchedCopy(dir, "ace_large_number.accdb", {{0x299, std::string(1, '\0'), "\x28"}});
  const std::string bad = "Not a valid password.";
  struct Case {
    std::string file;
    const char* password;
    std::string sql;
    std::string rows_or_msg;
  } cases[] = {
      {jet4, "password", "SELECT * FROM Table1 ORDER BY ID", R"([[1,"One"],[2,"Two"],[3,"Three"]])"},
      {jet4, nullptr, "SELECT * FROM Table1", bad},
      {jet4, "", "SELECT * FROM Table1", bad},
      {jet4, "Password", "SELECT * FROM Table1", bad},
      {jet4, "password ", "SELECT * FROM Table1", bad},
      {jet4, "velmora-secret", "SELECT * FROM Table1", bad},
      {AccessFixture("typed_jet4.mdb"), "anything", "SELECT COUNT(*) FROM Dates", "[[10]]"},
      {jet3, "abc", "SELECT A FROM Table1 WHERE G < #1980-01-01#", R"([["abcdefg"]])"},
      {jet3, "ABC", "SELECT A FROM Table1", bad},
      {encrypted, nullptr, "SELECT 1", "'" + encrypted + "' is encrypted with its database password"},
  };
  for (const auto& c : cases) {
    auto o = RunSql(WithPassword(c.file, c.password), c.sql);
    if (c.rows_or_msg.front() == '[') {
      EXPECT_EQ(o.msg, "") << c.file;
      EXPECT_EQ(o.text, c.rows_or_msg) << c.file;
    } else {
      EXPECT_EQ(o.text, "") << c.file;
      EXPECT_EQ(o.msg.rfind(c.rows_or_msg, 0), 0u) << c.file << " -> " << o.msg;
    }
  }
}

TEST(AccessEngine, LinkedTableNamesItsFile) {
  // "Ledger 2023" links to table Dates of C:\Ledgers\2023.mdb (made by make_linked_table.c).
  const std::string desc = AccessDescription(AccessFixture("linked_table_jet4.mdb"));
  for (const char* sql : {"SELECT * FROM [Ledger 2023]", "SELECT COUNT(*) FROM Dates, [ledger 2023]"}) {
    auto o = RunSql(desc, sql);
    EXPECT_EQ(o.text, "") << sql;
    EXPECT_NE(o.msg.find("is linked to a table of 'C:\\Ledgers\\2023.mdb'"), std::string::npos) << o.msg;
    EXPECT_NE(o.msg.find("edger 2023'"), std::string::npos) << o.msg;
  }
  EXPECT_EQ(RunSql(desc, "SELECT COUNT(*) FROM Dates").text, "[[10]]");
  EXPECT_NE(RunSql(desc, "SELECT * FROM NoSuchTable").msg.find("no such table: NoSuchTable"),
            std::string::npos);
}

// ---- ODBC families without a server ----

class SqliteOdbc : public ::testing::Test {
 protected:
  void SetUp() override {
    // A file name with characters a connection string treats specially.
    file_ = (dir_.Path() / "a}b=c (1).db").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(
                  db,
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
    return JsonWrite(d, JsonEscape::kUtf8);
  }
  TempFolder dir_;
  std::string file_;
};

TEST_F(SqliteOdbc, RowsColumnsAndQuotedValues) {
  auto rows = RunSql(Description(), "SELECT * FROM t ORDER BY id");
  ASSERT_EQ(rows.msg, "");
  EXPECT_EQ(
      rows.text,
      R"([[1,"\u4e2d\u6587",12.34,"2023-01-05","2023-01-05 01:02:03",1.5,true],[2,"",0,"","",0,false]])");
  auto fields = RunSql(Description(), "SELECT id, name, d, ts, f, b FROM t", "Fields");
  EXPECT_EQ(fields.text, R"([{"fieldName":"id","dataType":"INTEGER"},{"fieldName":"name","dataType":"TEXT"},)"
                         R"({"fieldName":"d","dataType":"DATE"},{"fieldName":"ts","dataType":"DATETIME"},)"
                         R"({"fieldName":"f","dataType":"REAL"},{"fieldName":"b","dataType":"BOOLEAN"}])");
}

TEST_F(SqliteOdbc, ExtractErrorTextsAndSelectionKind) {
  DbSession base;
  RowExtract extract(base);
  std::string msg;
  ASSERT_TRUE(OkOr(extract.SetConfig(Description()), msg));
  extract.SetSQL("SELECT id FROM t ORDER BY id", "all");  // only "All" means every row
  EXPECT_EQ(TextOr(extract.GetJson(), msg), "[[1]]");
  extract.SetSQL("SELECT id FROM t ORDER BY id", "All");
  EXPECT_EQ(TextOr(extract.GetJson(), msg), "[[1],[2]]");
  extract.SetSQL("", "All");
  EXPECT_EQ(TextOr(extract.GetJson(), msg), "");
  EXPECT_EQ(msg, "");
  // A failed statement: no rows, and the text its query is answered with (1001).
  extract.SetSQL("SELECT nope FROM t", "All");
  EXPECT_EQ(TextOr(extract.GetJson(), msg), "");
  EXPECT_EQ(msg.rfind("sql:[SELECT nope FROM t]\r\nmsg:[", 0), 0u) << msg;
  EXPECT_NE(msg.find("no such column"), std::string::npos) << msg;
  ASSERT_FALSE(msg.empty());
  EXPECT_EQ(msg.back(), ']');
  // The next statement starts from a clean message.
  extract.SetSQL("SELECT id FROM t ORDER BY id", "All");
  EXPECT_EQ(TextOr(extract.GetJson(), msg), "[[1],[2]]");
  EXPECT_EQ(msg, "");
  // An empty description does nothing and says nothing.
  DbSession other;
  RowExtract unset(other);
  std::string none;
  EXPECT_FALSE(OkOr(unset.SetConfig(""), none));
  EXPECT_EQ(none, "");
}

TEST(OdbcFamilies, ConnectionFailuresSayWhy) {
  struct Case {
    const char* description;
    const char* msg_part;
  } cases[] = {
      {R"({"DriverID":"MSSQL","Server":"127.0.0.1","Port":1,"Database":"x","User_Name":"sa","Password":"velmora-secret;ss}word"})",
       "Unable to connect"},
      {R"({"DriverID":"MSSQL","Server":"127.0.0.1,1","User_Name":"sa","Password":"pw"})",
       "Unable to connect"},
      {R"({"DriverID":"Ora","Database":"orcl","User_Name":"u","Password":"p"})",
       "Oracle ODBC driver is not installed"},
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
    DbSession base;
    std::string msg;
    EXPECT_FALSE(OkOr(base.SetConfig(c.description), msg)) << c.description;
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

  ConnectionParams p;
  std::string msg;
  ASSERT_TRUE(p.Parse(R"({"DriverID":"MySQL","Server":"db.local","Port":3306,"Database":"账套",)"
                      R"("User_Name":"u","Password":"p;w}d"})")
                  .IsOk());
  EXPECT_EQ(
      BuildOdbcConnectionString(p, {}, msg),
      "DRIVER=MariaDB Unicode;SERVER=db.local;PORT=3306;DATABASE=账套;UID=u;PWD={p;w}}d};CHARSET=utf8mb4;");
}

// Connection values reach the driver as given: in its connection string (braced where
// they hold ; { = or surrounding spaces), or, where the driver would not read them back
// as given (FreeTDS 1.3 keeps "}}" doubled), through a data source of the connection's
// own with the user and password handed to SQLConnect apart.
TEST(ConnectionString, SqlServerValuesReachTheDriverAsGiven) {
  const struct {
    const char* user;
    const char* password;
    const char* database;
    const char* connection_string;  // "" when the login goes through a data source
  } cases[] = {
      {"sa", "plain", "ledger", "UID=sa;PWD=plain;"},
      {"u", "pw;1", "ledger", "UID=u;PWD={pw;1};"},
      {"u", "{pw1", "ledger", "UID=u;PWD={{pw1};"},
      {"u", "pw=1", "ledger", "UID=u;PWD=pw=1;"},
      {"u", " pw1 ", "ledger", "UID=u;PWD={ pw1 };"},
      {"u", "密码1", "账套2024", "UID=u;PWD=密码1;"},
      {"u", "pw}1", "ledger", ""},
      {"u", "p;w}d{= 密码 ", "ledger", ""},
      {"u}x", "pw", "ledger", ""},
      {"u", "pw", "led}ger", ""},
  };
  for (const auto& c : cases) {
    ConnectionParams p;
    std::string msg;
    ASSERT_TRUE(p.FromJson(Json{{"DriverID", "MSSQL"},
                                {"Server", "db.local,1433"},
                                {"Database", c.database},
                                {"User_Name", c.user},
                                {"Password", c.password}})
                    .IsOk());
    auto login = DsnLogin(p, {}, msg);
    EXPECT_EQ(msg, "") << c.password;
    if (*c.connection_string) {
      EXPECT_FALSE(login) << c.password;
      EXPECT_EQ(BuildOdbcConnectionString(p, {}, msg),
                std::string("DRIVER=FreeTDS;SERVER=db.local;PORT=1433;DATABASE=") + c.database + ";" +
                    c.connection_string + "TDS_Version=7.4;ClientCharset=UTF-8;")
          << c.password;
      continue;
    }
    ASSERT_TRUE(login) << c.password;
    EXPECT_EQ(login->user, c.user);
    EXPECT_EQ(login->password, c.password);
    EXPECT_EQ(login->keywords, (std::vector<std::pair<std::string, std::string>>{{"Driver", "FreeTDS"},
                                                                                 {"SERVER", "db.local"},
                                                                                 {"PORT", "1433"},
                                                                                 {"DATABASE", c.database},
                                                                                 {"TDS_Version", "7.4"},
                                                                                 {"ClientCharset", "UTF-8"}}))
        << c.password;
  }
  // MariaDB Connector/ODBC trims braced values: surrounding spaces go the other way.
  const struct {
    const char* password;
    const char* connection_string;  // "" when the login goes through a data source
  } mysql[] = {
      {"p;w}d{=e", "PWD={p;w}}d{=e};"},
      {"密码", "PWD=密码;"},
      {" pw1 ", ""},
      {"pw\t", ""},
  };
  for (const auto& c : mysql) {
    ConnectionParams p;
    std::string msg;
    ASSERT_TRUE(
        p
            .FromJson(Json{
                {"DriverID", "MySQL"}, {"Server", "db.local"}, {"User_Name", "u"}, {"Password", c.password}})
            .IsOk());
    auto login = DsnLogin(p, {}, msg);
    EXPECT_EQ(msg, "") << c.password;
    if (*c.connection_string) {
      EXPECT_FALSE(login) << c.password;
      EXPECT_EQ(BuildOdbcConnectionString(p, {}, msg),
                std::string("DRIVER=MariaDB Unicode;SERVER=db.local;UID=u;") + c.connection_string +
                    "CHARSET=utf8mb4;");
      continue;
    }
    ASSERT_TRUE(login) << c.password;
    EXPECT_EQ(login->password, c.password);
    EXPECT_EQ(login->keywords,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Driver", "MariaDB Unicode"}, {"SERVER", "db.local"}, {"CHARSET", "utf8mb4"}}));
  }

  // A data source's line cannot carry a line break or surrounding spaces.
  ConnectionParams p;
  std::string msg;
  ASSERT_TRUE(
      p.FromJson(Json{{"DriverID", "MSSQL"}, {"Database", " led}ger"}, {"Password", "velmora-secret}"}})
          .IsOk());
  EXPECT_FALSE(DsnLogin(p, {}, msg));
  EXPECT_NE(msg.find("DATABASE"), std::string::npos) << msg;
  EXPECT_EQ(msg.find("velmora-secret"), std::string::npos) << msg;
}

TEST(JetSql, Translation) {
  // Each statement translates, and the translation holds these pieces (what the rows
  // of such statements are is checked by running them, in jet_sql_test.cpp).
  struct Case {
    const char* jet;
    std::vector<const char*> pieces;
  } cases[] = {
      {"SELECT TOP 5 * FROM [My Table] ORDER BY a",
       {"SELECT * FROM [My Table] ORDER BY [a] COLLATE", "jet_rank <= 5)"}},
      {"select distinct top 2 a from t;", {"SELECT DISTINCT [a] FROM [t]", " LIMIT 2"}},
      {"SELECT * FROM t WHERE d > #12/31/2023# AND e <= #2024-01-05 13:45#",
       {"> '2023-12-31 00:00:00'", "<= '2024-01-05 13:45:00'"}},
      {"SELECT a & \"x'y\" FROM t WHERE b = True OR c = False",
       {"jet_concat([a], 'x''y')", "[b] = -1", "[c] = 0"}},
      {"SELECT * FROM t WHERE n LIKE 'A*?' AND m LIKE '50%'",
       {"jet_like([n], 'A*?')", "jet_like([m], '50%')"}},
      {"SELECT * FROM t WHERE x IN (SELECT TOP 1 y FROM u ORDER BY y)",
       {"IN (SELECT [y] FROM [u] ORDER BY [y]", "LIMIT 1))"}},
      {"SELECT Left(a, 2), a Mod 3, 'TOP 5 & True' FROM t",
       {"jet_left([a], 2)", "jet_mod([a], 3)", "'TOP 5 & True'"}},
      {"SELECT '#1/1/2000#', [a&b] FROM t", {"SELECT '#1/1/2000#', [a&b] FROM [t]"}},
  };
  for (const auto& c : cases) {
    const JetTranslation t = TranslateJetSql(c.jet);
    EXPECT_EQ(t.error, "") << c.jet;
    for (const char* piece : c.pieces)
      EXPECT_NE(t.sql.find(piece), std::string::npos) << c.jet << " -> " << t.sql;
  }
  EXPECT_EQ(ReferencedNames("SELECT a FROM [My Table] t JOIN Other ON 1"),
            (std::set<std::string>{"a", "from", "join", "my table", "on", "other", "select", "t"}));
}

}  // namespace
}  // namespace velmora::db
