#include <sqlite3.h>

#include <filesystem>

#include "module_test_env.h"
#include "render/jsc/js_native.h"
#include "render/modules/sqlite/sqlite_records.h"
#include "support/temp_folder.h"

namespace velmora::render::testing {
namespace {

namespace fs = std::filesystem;

using SqliteModuleTest = ModuleTest;

TEST_F(SqliteModuleTest, ModuleObjectMembersAndAttributes) {
  EXPECT_EQ(js_.EvalText("sqlite.version + ' ' + (sqlite.libversion === '" +
                         std::string(sqlite3_libversion()) + "')"),
            "1.0.0 true");
  EXPECT_EQ(js_.EvalText("[sqlite.OPEN_READONLY, sqlite.OPEN_READWRITE, sqlite.OPEN_CREATE, sqlite.OPEN_URI, "
                         "sqlite.OPEN_NOMUTEX, sqlite.OPEN_FULLMUTEX, sqlite.OPEN_SHAREDCACHE, "
                         "sqlite.OPEN_PRIVATECACHE].join()"),
            "1,2,4,64,32768,65536,131072,262144");
  EXPECT_EQ(js_.EvalText("Object.keys(sqlite).sort().join()"), "libversion,version");
  EXPECT_EQ(js_.EvalText("sqlite.OPEN_CREATE = 9; delete sqlite.Database; sqlite.libversion = 'x'; "
                         "[sqlite.OPEN_CREATE, typeof sqlite.Database, sqlite.libversion === 'x'].join()"),
            "4,function,false");
  EXPECT_EQ(js_.EvalText("var db = new sqlite.Database(''); Object.getOwnPropertyNames(db).sort().join()"),
            "all,close,configure,each,exec,get,prepare,run");
  EXPECT_EQ(js_.EvalText("Object.keys(db).length"), "0");
}

TEST_F(SqliteModuleTest, MisuseThrowsFixedTexts) {
  Run("var db = new sqlite.Database(''); var st = db.prepare('select 1');");
  const std::string sql = "Invalid arguments; expecting sql is a string";
  const std::string file = "Invalid arguments; expecting filename is a string";
  const std::string cb = "Invalid arguments; expecting callback is a function";
  const std::pair<const char*, std::string> cases[] = {
      {"new sqlite.Database()", file},
      {"new sqlite.Database(1)", file},
      {"sqlite.Database(null, L)", file},
      {"db.run()", sql},
      {"db.get(1, L)", sql},
      {"db.all(null)", sql},
      {"db.each(L)", sql},
      {"db.exec()", sql},
      {"db.prepare(new String('x'))", sql},
      {"db.configure('busyTimeout', 1)", "not support yet"},
      {"db.configure()", "not support yet"},
      {"st.reset(1)", cb},
      {"st.finalize('x')", cb},
      {"st.reset(undefined)", cb},
  };
  for (const auto& [script, text] : cases) EXPECT_EQ(Thrown(script), text) << script;
  EXPECT_EQ(Thrown("st.reset(); st.bind(); st.run(1, 2, 3); st.get({}); st.all(); st.each()"), "");
  EXPECT_EQ(TakeLog(), "[]");
}

TEST_F(SqliteModuleTest, OpenCallbackRunsAfterTheScriptWithModeForms) {
  velmora::testing::TempFolder dir;
  std::string file = (dir / "a.db").string();
  EXPECT_EQ(Run("var a = new sqlite.Database('" + file +
                "', function (e) { L('a', e, this === globalThis); });"
                "var b = sqlite.Database('" +
                file +
                "', 1.5, function () { L('b'); });"
                "var c = new sqlite.Database('" +
                file +
                "', sqlite.OPEN_READONLY, function (e) { L('c', e); });"
                "var bad = new sqlite.Database('" +
                (dir / "no" / "x.db").string() +
                "', function (e) { L('bad', e); });"
                "L('script', typeof a.run, typeof b.run, typeof c.run, typeof bad, typeof bad.run);"),
            R"([["script","function","function","function","object","undefined"]])");
  EXPECT_EQ(queue_.RunPending(), 3u);
  EXPECT_EQ(TakeLog(), R"([["a",null,true],["c",null],["bad","unable to open database file"]])");
  // Read-only really is read-only; mode 6 (the default) created the file.
  EXPECT_EQ(Run("c.exec('create table t(x)', L); a.exec('create table t(x)', L);"),
            R"([["attempt to write a readonly database"],[null]])");
  Run("a.close(); b.close(); c.close();");
}

TEST_F(SqliteModuleTest, BindingByTypeWithDataTypeErrors) {
  Run("var db = new sqlite.Database('');");
  const std::pair<const char*, const char*> cases[] = {
      {"null", R"([null,["null",null]])"},
      {"true", R"([null,["integer",1]])"},
      {"false", R"([null,["integer",0]])"},
      {"-2147483648", R"([null,["integer",-2147483648]])"},
      {"2147483648", R"([null,["integer",2147483648]])"},
      {"4294967295", R"([null,["integer",4294967295]])"},
      {"4294967296", R"([null,["real",4294967296]])"},
      {"-2147483649", R"([null,["real",-2147483649]])"},
      {"2.5", R"([null,["real",2.5]])"},
      {"'中文 \\ud83d\\ude00'", R"([null,["text","中文 😀"]])"},
      {"''", R"([null,["text",""]])"},
      {"undefined", R"(["binding param(1) data type error"])"},
      {"new Date(0)", R"(["binding param(1) data type error"])"},
      {"[1]", R"(["binding param(1) data type error"])"},
      {"{}", R"(["binding param(1) data type error"])"},
      {"L", R"(["binding param(1) data type error"])"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(Run(std::string("db.get('select typeof(?1), ?1', [") + value + "], L);"),
              std::string("[") + expected + "]")
        << value;
  }
  EXPECT_EQ(Run("db.get('select ?, ?', 1, undefined, L);"), R"([["binding param(2) data type error"]])");
  // Nothing is bound when the statement has no parameters.
  EXPECT_EQ(Run("db.get('select 7', undefined, L);"), R"([[null,[7]]])");
}

// What SQLite itself makes of texts: the UTF-8 it stores for UTF-16 code units, and
// the UTF-16 it reads back from stored bytes.
std::string SqliteHexOfUtf16(const std::u16string& units) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "select hex(?)", -1, &st, nullptr);
  sqlite3_bind_text16(st, 1, units.data(), static_cast<int>(units.size() * 2), SQLITE_TRANSIENT);
  sqlite3_step(st);
  std::string hex = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return hex;
}

std::string SqliteUnitsOfBytes(const std::string& bytes) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "select cast(? as text)", -1, &st, nullptr);
  sqlite3_bind_blob(st, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  sqlite3_step(st);
  const auto* units = static_cast<const char16_t*>(sqlite3_column_text16(st, 0));
  const int n = sqlite3_column_bytes16(st, 0) / 2;
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(static_cast<int>(units[i]));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out + "]";
}

TEST_F(SqliteModuleTest, TextsKeepWhatSqlitesUtf16InterfaceGives) {
  // Texts go in as UTF-8 and come out decoded by the module when they are exact; lone
  // surrogates and bytes that are not UTF-8 must come out as SQLite's UTF-16 interface
  // has them.
  Run("var db = new sqlite.Database('');"
      "function units(s) { return s.split('').map(function (c) { return c.charCodeAt(0); }); }");
  EXPECT_EQ(Run(R"(db.get('select hex(?1), hex(?2), hex(?3), hex(?4)', 'a\u00e9\u4e2d\ud83d\ude00\u0000', )"
                R"('\ud800', 'x\udc00z', '\u00e9t\u00e9', L);)"),
            "[[null,[\"61C3A9E4B8ADF09F988000\",\"" + SqliteHexOfUtf16(u"\xD800") + "\",\"" +
                SqliteHexOfUtf16(u"x\xDC00z") + "\",\"C3A974C3A9\"]]]");
  const std::string stored[] = {"\xff\x41",         "\xed\xa0\x80", "\xc0\xaf",
                                "\xf4\x90\x80\x80", "ok\xe4\xb8",   "a\xe4\xb8\xad\xf0\x9f\x98\x80"};
  for (const std::string& bytes : stored) {
    std::string hex;
    for (unsigned char c : bytes) {
      static const char kHex[] = "0123456789ABCDEF";
      hex += kHex[c >> 4];
      hex += kHex[c & 15];
    }
    EXPECT_EQ(Run("db.get(\"select cast(x'" + hex + "' as text)\", function (e, r) { L(units(r[0])); });"),
              "[[" + SqliteUnitsOfBytes(bytes) + "]]")
        << hex;
  }
}

TEST_F(SqliteModuleTest, ArgumentFormsSplitParametersAndCallbacks) {
  Run("var db = new sqlite.Database('');");
  const std::pair<const char*, const char*> cases[] = {
      {"db.get('select ?, ?, ?', 1, 2, L)", R"([[null,[1,2,null]]])"},
      {"db.get('select ?, ?, ?', [1, 2], L, 'ignored')", R"([[null,[1,2,null]]])"},
      {"db.get('select ?, ?', null, 'x', L)", R"([[null,[null,"x"]]])"},
      {"db.get('select :a, $b, @c', {':a': 1, '$b': 2, a: 9}, L)", R"([[null,[1,2,null]]])"},
      {"db.get('select :a', {a: 1}, L)", R"([[null,[null]]])"},
      {"db.get('select ?', {}, L)", R"([[null,[null]]])"},
      {"db.get('select 1', L, 'x')", R"([[null,[1]]])"},
      {"db.get('select ?', 5)", "[]"},
      {"db.each('select 1 union all select 2', L, function () { L('done'); })",
       R"([[null,[1]],[null,[2]],["done"]])"},
      {"db.each('select ?', [3], L, function () { L('done', arguments.length); })",
       R"([[null,[3]],["done",0]])"},
      {"db.each('select ?', 4, L, 5)", R"([[null,[4]]])"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(Run(std::string(script) + ";"), expected) << script;
}

TEST_F(SqliteModuleTest, RowsByStorageClass) {
  Run("var db = new sqlite.Database('');"
      "db.exec('create table t(i integer, r real, s text, b blob, n)');"
      "db.run('insert into t values(4294967301, 1.5, ?, x\\'00ff\\', null)', '账\\u0000套');");
  EXPECT_EQ(Run("db.get('select * from t', function (e, row) { L(e, row, row[2].length); });"),
            R"([[null,[4294967301,1.5,"账\u0000套","{BLOB}",null],3]])");
  EXPECT_EQ(Run("db.get('select * from t where 0', L); db.all('select * from t where 0', L);"),
            R"([[null,null],[null,[]]])");
  EXPECT_EQ(Run("db.all('select i, s from t union all select 2, \\'x\\'', L);"),
            R"([[null,[[4294967301,"账\u0000套"],[2,"x"]]]])");
}

TEST_F(SqliteModuleTest, RunReceiversAndExecFirstStatementOnly) {
  Run("var db = new sqlite.Database('');"
      "db.exec('create table a(x integer primary key, y); create table b(x)');");
  const std::pair<const char*, const char*> cases[] = {
      {"db.run(' \\n\\t inSERT into a(y) values(?)', 'p', function (e) { L(e, this); })",
       R"([[null,{"lastID":1}]])"},
      {"db.run('insert into a(x, y) values(4294967301, 1)', function (e) { L(e, this); })",
       R"([[null,{"lastID":4294967301}]])"},
      {"db.run('UPDATE a set y = 2', function (e) { L(e, this); })", R"([[null,{"changes":2}]])"},
      {"db.run('delete from a where x = 1', function (e) { L(e, this); })", R"([[null,{"changes":1}]])"},
      {"db.run('replace into a values(1, 3)', function (e) { L(e, this); })", R"([[null,{}]])"},
      {"db.run('insert into missing values(1)', function (e) { L(e, this === globalThis); })",
       R"([["no such table: missing",true]])"},
      {"db.run('select 1', function (e) { L(e); })", R"([["another row available"]])"},
      {"db.get('select * from b', L)", R"([["no such table: b"]])"},
      {"db.exec('select 1', L)", R"([["another row available"]])"},
      {"db.exec('  ', L); db.run('-- nothing', L)", R"([[null],[null]])"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(Run(std::string(script) + ";"), expected) << script;
}

TEST_F(SqliteModuleTest, EachReportsAStepErrorWithoutComplete) {
  Run("var db = new sqlite.Database('');"
      "db.exec('create table t(x)'); db.run('insert into t values(1), (-9223372036854775808)');");
  EXPECT_EQ(Run("db.each('select abs(x) from t', L, function () { L('done'); });"),
            R"([[null,[1]],["integer overflow",null]])");
  EXPECT_EQ(Run("db.each('select ?', undefined, L, function () { L('done'); });"),
            R"([["binding param(1) data type error"]])");
  EXPECT_EQ(Run("db.all('select abs(x) from t', L);"), R"([["integer overflow",null]])");
}

TEST_F(SqliteModuleTest, PrepareCallbackIsDeferredAndCloseWaitsForFinalize) {
  EXPECT_EQ(Run("var db = new sqlite.Database('');"
                "var st = db.prepare('select 1', function (e) { L('prepared', e); });"
                "var bad = db.prepare('select * from missing', function (e) { L('bad', e); });"
                "var badBind = db.prepare('select ?', [undefined], function (e) { L('badBind', e); });"
                "db.close(function (e) { L('close', e, this === db); });"
                "L('script', typeof st.get, typeof bad, typeof badBind);"),
            R"([["close","unable to close due to unfinalized statements or unfinished backups",true],)"
            R"(["script","function","undefined","undefined"]])");
  queue_.RunPending();
  EXPECT_EQ(
      TakeLog(),
      R"([["prepared",null],["bad","no such table: missing"],["badBind","binding param(1) data type error"]])");
  EXPECT_EQ(Run("db.get('select 2', L); st.finalize(L); db.close(L);"), R"([[null,[2]],[null],[null]])");
  // A closed Database and a finalized Statement refuse without touching their handles.
  EXPECT_EQ(
      Run("db.run('select 1', L); db.get('select 1', L); db.all('select 1', L); db.each('select 1', L);"
          "db.exec('select 1', L); db.close(L); st.get(L); st.run(L); st.bind(1, L); st.reset(L);"
          "st.finalize(L); st.each(L); st.all(L);"
          "db.prepare('select 1', L);"),
      R"([["SQLITE_MISUSE: Database is closed"],["SQLITE_MISUSE: Database is closed"],)"
      R"(["SQLITE_MISUSE: Database is closed",null],["SQLITE_MISUSE: Database is closed"],)"
      R"(["SQLITE_MISUSE: Database is closed"],["SQLITE_MISUSE: Database is closed"],)"
      R"(["SQLITE_MISUSE: Statement is already finalized",null],["SQLITE_MISUSE: Statement is already finalized"],)"
      R"(["SQLITE_MISUSE: Statement is already finalized"],["SQLITE_MISUSE: Statement is already finalized"],)"
      R"(["SQLITE_MISUSE: Statement is already finalized"],["SQLITE_MISUSE: Statement is already finalized",null],)"
      R"(["SQLITE_MISUSE: Statement is already finalized",null]])");
  queue_.RunPending();
  EXPECT_EQ(TakeLog(), R"([["SQLITE_MISUSE: Database is closed"]])");
}

TEST_F(SqliteModuleTest, ReleasingTheContextFreesRecordsAndSilencesFunctions) {
  Run("var db = new sqlite.Database(''); var st = db.prepare('select 1'); var open = sqlite.Database;");
  auto db_data = jsc::GetUserData(js_.get(), js_.Eval("db"));
  auto st_data = jsc::GetUserData(js_.get(), js_.Eval("st"));
  ASSERT_TRUE(db_data && st_data);
  ASSERT_EQ(st_data->size(), 2u);
  EXPECT_EQ((*st_data)[0], (*db_data)[0]);
  ASSERT_NE(FindDatabase((*db_data)[0]), nullptr);
  ASSERT_NE(FindStatement((*st_data)[1]), nullptr);
  loader_->OnContextReleased(js_.get());
  EXPECT_EQ(FindDatabase((*db_data)[0]), nullptr);
  EXPECT_EQ(FindStatement((*st_data)[1]), nullptr);
  EXPECT_EQ(
      Run("db.get('select 1', L); st.get(L); L(typeof open('')); "),
      R"([["SQLITE_MISUSE: Database is closed"],["SQLITE_MISUSE: Statement is already finalized",null],["undefined"]])");
}

}  // namespace
}  // namespace velmora::render::testing
