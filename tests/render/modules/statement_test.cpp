#include <sqlite3.h>

#include "module_test_env.h"
#include "render/jsc/js_builtins.h"
#include "support/temp_folder.h"

namespace velmora::render::testing {
namespace {

class StatementTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    Run("var db = new sqlite.Database('');"
        "db.exec('create table t(id integer primary key, v)');"
        "db.run('insert into t(v) values(\\'a\\'), (\\'b\\')');");
  }
};

TEST_F(StatementTest, GetWalksRowsThenRestarts) {
  EXPECT_EQ(Run("var st = db.prepare('select v from t order by id');"
                "st.get(L); st.get(L); st.get(L); st.get(L);"),
            R"([[null,["a"]],[null,["b"]],[null,null],[null,["a"]]])");
  // all goes on from where get left the statement; once finished, each and all run it
  // again from the start with the same values.
  EXPECT_EQ(Run("var q = db.prepare('select v from t where id >= ? order by id', 1);"
                "q.get(L); q.all(L); q.each(L, function () { L('done'); }); q.all(L);"),
            R"([[null,["a"]],[null,[["b"]]],[null,["a"]],[null,["b"]],["done"],[null,[["a"],["b"]]]])");
}

TEST_F(StatementTest, NewValuesNeedAResetAfterAStep) {
  EXPECT_EQ(Run("var ins = db.prepare('insert into t(v) values(?)');"
                "ins.run('c', function (e) { L(e, this); });"
                "ins.run('d', function (e) { L(e, this); });"
                "db.all('select count(*) from t', L);"),
            R"([[null,{"lastID":3}],["bad parameter or other API misuse",{"lastID":3}],[null,[[3]]]])");
  EXPECT_EQ(Run("ins.reset(L); ins.run('d', function (e) { L(e, this.lastID); });"
                "ins.reset(); ins.run(function (e) { L(e, this.lastID); });"
                "db.all('select v from t where id > 3', L);"),
            R"([[null],[null,4],[null,5],[null,[["d"],["d"]]]])");
  // After a row came back, binding is refused and the old values stay.
  EXPECT_EQ(Run("var q = db.prepare('select v from t where id = ?', 1);"
                "q.get(L); q.bind(2, L); q.reset(); q.get(L); q.reset(); q.bind([2], L); q.get(L);"),
            R"([[null,["a"]],["bad parameter or other API misuse"],[null,["a"]],[null],[null,["b"]]])");
}

TEST_F(StatementTest, RunReceiversByKindEvenWhenTheStepFails) {
  EXPECT_EQ(
      Run("var ins = db.prepare('INSERT into t(id, v) values(?, ?)');"
          "ins.run(1, 'dup', function (e) { L(e, this); });"
          "var up = db.prepare(' update t set v = ?');"
          "up.run('z', function (e) { L(e, this); });"
          "var sel = db.prepare('select 1');"
          "sel.run(function (e) { L(e, this); });"),
      R"([["UNIQUE constraint failed: t.id",{"lastID":2}],[null,{"changes":2}],["another row available",{}]])");
}

TEST_F(StatementTest, EachWithABindingErrorAndFinalizeLetsCloseSucceed) {
  EXPECT_EQ(Run("var q = db.prepare('select ?');"
                "q.each(undefined, L, function () { L('done'); });"
                "q.each([1], L, function () { L('done'); });"
                "db.close(L); q.finalize(L); db.close(L);"),
            R"([["binding param(1) data type error",null],[null,[1]],["done"],)"
            R"(["unable to close due to unfinalized statements or unfinished backups"],[null],[null]])");
}

TEST_F(StatementTest, FinalizeInsideEachIsRefusedUntilItEnds) {
  EXPECT_EQ(
      Run("var q = db.prepare('select v from t order by id');"
          "q.each(function (e, row) { L(row); q.finalize(L); }, function () { L('done'); });"
          "q.finalize(L);"),
      R"([[["a"]],["SQLITE_MISUSE: Statement is in use"],[["b"]],["SQLITE_MISUSE: Statement is in use"],["done"],[null]])");
}

// reset, run, get and all of a Statement run in JavaScript of the module's own (the fast
// path) when the context's built-ins were captured at its creation, and natively
// otherwise. Both must give the page the same values, errors and receivers.
class FastPathTest : public StatementTest {
 protected:
  // The log of the same calls on a native and a fast statement of sql with args, or
  // "same" when they match.
  std::string Compare(const std::string& sql, const std::string& args) {
    jsc::ReleaseBuiltins(js_.get());
    Run("var ns = db.prepare(" + sql + ");");
    jsc::CaptureBuiltins(js_.get());
    Run("var fs = db.prepare(" + sql + ");");
    return Run("same(ns, fs, [" + args + "]);");
  }
};

TEST_F(FastPathTest, AnswersAsTheNativeMethods) {
  Run("function calls(st, args) {"
      "  var log = [];"
      "  function C() {"
      "    'use strict';"
      "    log.push([this === globalThis ? 'global' : "
      "JSON.stringify(this)].concat(Array.prototype.slice.call(arguments)));"
      "  }"
      "  st.get.apply(st, args.concat([C])); st.get(C); st.reset(C);"
      "  st.all.apply(st, args.concat([C])); st.all(C); st.reset();"
      "  st.run.apply(st, args.concat([C])); st.reset(); st.get.apply(st, args); st.all.apply(st, args); "
      "st.get(C);"
      "  return JSON.stringify(log);"
      "}"
      "function same(ns, fs, args) {"
      "  var want = calls(ns, args), got = calls(fs, args);"
      "  L(got === want ? 'same' : got + ' / ' + want);"
      "}");
  const std::pair<const char*, const char*> cases[] = {
      // Parameters: each kind, several texts in one call (split again by length), lone
      // surrogates, an error at the second place, values past the last parameter.
      {"'select typeof(?1), ?1'", "null"},
      {"'select typeof(?1), ?1'", "true"},
      {"'select typeof(?1), ?1'", "false"},
      {"'select typeof(?1), ?1'", "-0"},
      {"'select typeof(?1), ?1'", "2147483648"},
      {"'select typeof(?1), ?1'", "4294967296"},
      {"'select typeof(?1), ?1'", "-2147483649"},
      {"'select typeof(?1), ?1'", "2.5"},
      {"'select typeof(?1), ?1'", "undefined"},
      {"'select typeof(?1), ?1'", "Symbol('s')"},
      {"'select ?, ?'", "1, {}"},
      {"'select ?, ?'", "1, [2]"},
      {"'select ?, hex(?), ?, hex(?), ?, ?'",
       "'a\\u00e9', '\\ud800', '', 'x\\udc00z', '中文 \\ud83d\\ude00', 'a\\u0000b'"},
      {"'select hex(?), hex(?)'", "'\\ud83d', '\\ude00'"},
      {"'select ?'", "'x', 'ignored', 3"},
      {"'select 7'", "undefined"},
      {"'select ?, ?, ?'", "1, 2"},
      // An array or an object first: each kind, fewer or more values than parameters,
      // holes, members missing, inherited or not named, a getter, an unnamed parameter
      // that keeps its value, a callback after them, more than 64 parameters.
      {"'select ?, ?'", "[1, 'b']"},
      {"'select ?, typeof(?), ?, ?, ?, hex(?)'", "[null, true, false, -0, 2.5, 'a\\u00e9\\ud800']"},
      {"'select ?, ?, ?'", "[1, 2]"},
      {"'select ?'", "['x', {}, 3]"},
      {"'select ?, ?'", "[1, , 3]"},
      {"'select ?, ?'", "[1, undefined]"},
      {"'select ?, ?'", "[[1], 2]"},
      {"'select ?'", "[]"},
      {"'select :a, $b'", "{':a': 'x', '$b': 2}"},
      {"'select :a, @b, $c'", "{':a': '中文', '@b': null}"},
      {"'select :a, ?'", "{':a': 1, '?': 2}"},
      {"'select $a, $b'", "Object.create({'$a': 'inherited'}, {'$b': {get: function () { return 'got'; }}})"},
      {"'select $a'", "{'$a': Symbol('s')}"},
      {"'select $a'", "{'$a': undefined}"},
      {"'select $a'", "{a: 1}"},
      {"'select ' + new Array(66).join('?, ') + '?'", "new Array(65).fill(7)"},
      {"'select ' + new Array(66).join('?, ') + '?'", "{}"},
      // Rows: every storage class, texts that are not UTF-8, long texts, wide rows,
      // no rows, a step that fails, an update's receiver.
      {"'select 4294967301, 9007199254740993, -0.0, x\\'00ff\\', null, \\'账\\' || char(0) || \\'套\\''", ""},
      {"'select cast(x\\'ff41\\' as text), cast(x\\'eda080\\' as text), cast(x\\'6fe4b8\\' as text)'", ""},
      {"'select substr(hex(zeroblob(40)), 1, 65), substr(hex(zeroblob(40)), 1, 64), \\'\\ud83d\\ude00\\''",
       ""},
      {"'select 1, 2, 3, 4, 5, 6, 7, 8, 9'", ""},
      // 32 columns through the buffer, 33 through the API; texts of 65, 5,000 and (past
      // the buffer) 40,000 units, one beside the other in a row.
      {"'select ' + new Array(32).join('\\'账\\', ') + 'null'", ""},
      {"'select ' + new Array(33).join('1.5, ') + '\\'x\\''", ""},
      {"'select substr(hex(zeroblob(40)), 1, 65), printf(\\'%.5000c\\', \\'中\\'), \\'\\ud83d\\ude00\\' || "
       "printf(\\'%.70c\\', \\'x\\')'",
       ""},
      {"'select printf(\\'%.40000c\\', \\'y\\'), 1'", ""},
      {"'select * from t order by id'", ""},
      {"'select * from t where 0'", ""},
      {"'select abs(-9223372036854775807 - 1)'", ""},
      {"'update t set v = v where id < ?'", "9"},
  };
  for (const auto& [sql, args] : cases) EXPECT_EQ(Compare(sql, args), R"([["same"]])") << sql << " " << args;
}

TEST_F(FastPathTest, DeferredResetsAnswerAsTheNativeOnes) {
  // A reset after a step that finished the statement waits for the statement's next
  // call; whatever comes next (bind, each, a step with or without new values, a step
  // without a reset, finalize) must see what it sees after a native reset.
  Run("function C() { log2.push(Array.prototype.slice.call(arguments)); }"
      "function C2() { log2.push('complete'); }"
      "var log2;"
      "function both(ns, fs, body) {"
      "  log2 = []; body(ns); var want = JSON.stringify(log2);"
      "  log2 = []; body(fs); var got = JSON.stringify(log2);"
      "  L(got === want ? 'same' : got + ' / ' + want);"
      "}");
  const std::pair<const char*, const char*> cases[] = {
      // get past the last row, then each next call after the deferred reset.
      {"'select ?1 where ?1 > 5'",
       "st.get(1, C); st.reset(); st.bind(7, C); st.get(C); st.get(C);"
       "st.reset(); st.each(9, C, C2); st.reset(); st.get(C); st.reset(); st.all(6, C);"
       "st.reset(); st.reset(); st.get(8, C); st.reset(C); st.get(C); st.get(2, C);"
       "st.bind(3, C); st.get(4, C); st.reset(); st.finalize(C); st.get(C); st.reset(); st.bind(1, C);"},
      // run of a write finishes the statement: new values after a deferred reset, the
      // old values again, and new values without a reset.
      {"'update t set v = ? where id = 1'",
       "st.run('x', function (e) { C(e, this); }); st.reset(); st.run('y', function (e) { C(e, this); });"
       "st.run('z', C); st.reset(); st.run(function (e) { C(e, this); }); st.reset(); st.bind('w', C);"
       "st.run(C); st.reset(); st.all(C); st.reset(); st.each(C, C2); st.finalize(C);"
       "db.get('select v from t where id = 1', C);"},
      // a step that fails is reset natively: the error stays for the reset's callback.
      {"'insert into t(id, v) values(?, ?)'",
       "st.run(1, 'dup', C); st.reset(C); st.reset(); st.run(1, 'again', C); st.reset(); st.finalize(C);"},
      // After a row inside a transaction: the reset waits for the context's next native
      // call, whatever it is. The statement starts again from its first row, and no
      // other statement, commit or schema change of the connection meets it stepped
      // (a drop fails while another statement of the connection is active).
      {"'select id, v from t order by id'",
       "db.exec('begin'); st.get(C); st.reset(); st.get(C); st.get(C); st.reset(); st.get(C);"
       "st.reset(); db.get('select count(*) from t', C); st.get(C); st.reset(); st.all(C);"
       "st.get(C); st.reset(); db.exec('create table tmp(a)', C); st.get(C); st.reset();"
       "db.exec('drop table tmp', C); st.get(C); st.reset(); db.exec('commit', C);"
       "st.get(C); st.reset(); st.get(C); st.reset(); st.finalize(C); st.get(C);"},
      // The same with a page callback in between that calls the database, with bind,
      // run and each, and with a statement whose row comes through a callback.
      {"'select v from t where id >= ? order by id'",
       "db.exec('begin'); st.get(1, function (e, r) { C(e, r); db.get('select 1', C); }); st.reset();"
       "st.get(2, C); st.reset(); st.bind(1, C); st.get(C); st.reset(); st.run(1, C); st.reset();"
       "st.get(2, C); st.reset(); st.each(1, C, C2); st.reset(); st.get(C); st.reset(); db.exec('commit', "
       "C);"},
  };
  for (const auto& [sql, body] : cases) {
    jsc::ReleaseBuiltins(js_.get());
    Run(std::string("var ns = db.prepare(") + sql + ");");
    jsc::CaptureBuiltins(js_.get());
    Run(std::string("var fs = db.prepare(") + sql + ");");
    EXPECT_EQ(Run(std::string("both(ns, fs, function (st) {") + body + "});"), R"([["same"]])") << body;
  }
}

// A reset after a row outside a transaction is done at once: the statement would hold
// the file's shared lock, which another connection (here one of its own, as another
// process would) meets when it wants to write.
TEST_F(FastPathTest, ResetAfterARowOutsideATransactionLetsOthersWriteAtOnce) {
  ::velmora::testing::TempFolder folder;
  const std::string file = (folder / "shared.db").string();
  Run("var fdb = new sqlite.Database('" + file +
      "');"
      "fdb.exec('create table t(id integer primary key, v)'); fdb.run('insert into t(v) values(1), (2)');"
      "var q = fdb.prepare('select v from t order by id');");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  auto write = [&] {
    const int rc = sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr);
    sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
    return rc;
  };
  EXPECT_EQ(Run("q.get(L);"), R"([[null,[1]]])");
  EXPECT_EQ(write(), SQLITE_BUSY);  // the stepped statement holds the lock
  Run("q.reset();");
  EXPECT_EQ(write(), SQLITE_OK);
  // Inside a transaction the lock is the transaction's until its commit, which does the
  // waiting reset first.
  EXPECT_EQ(Run("fdb.exec('begin'); q.get(L); q.reset();"), R"([[null,[1]]])");
  EXPECT_EQ(write(), SQLITE_BUSY);
  EXPECT_EQ(Run("fdb.exec('commit', L);"), R"([[null]])");
  EXPECT_EQ(write(), SQLITE_OK);
  sqlite3_close(other);
  Run("q.finalize(); fdb.close();");
}

TEST_F(StatementTest, AllReadsRowsPastTheSharedBufferInOrder) {
  // Thousands of rows fill the buffer several times; long texts and wide rows in
  // between are made by the engine's API, so their order must hold.
  Run("db.exec('create table big(a, b, c, d, e, f)'); db.exec('begin');"
      "var ins = db.prepare('insert into big values(?, ?, ?, ?, ?, ?)');"
      "for (var i = 0; i < 5000; i++) {"
      "  ins.run(i, 'r' + i, i % 997 === 0 ? new Array(80).join('长') : '中' + i, i / 7, i % 3 ? null : -i, "
      "'x');"
      "  ins.reset();"
      "}"
      "db.exec('commit');");
  EXPECT_EQ(
      Run("var want, got; db.all('select * from big order by a', function (e, r) { want = r; });"
          "var st = db.prepare('select * from big order by a');"
          "st.all(function (e, r) { got = r; L(e, r.length, JSON.stringify(r) === JSON.stringify(want)); });"
          "var wide = db.prepare('select a, b, c, d, e, f, a, b, c from big order by a'), w2;"
          "db.all('select a, b, c, d, e, f, a, b, c from big order by a', function (e, r) { w2 = r; });"
          "wide.all(function (e, r) { L(e, r.length, JSON.stringify(r) === JSON.stringify(w2)); });"),
      R"([[null,5000,true],[null,5000,true]])");
}

TEST_F(StatementTest, FastPathFramesNameItsScript) {
  // The fast path is in use (the script evaluated with its layout) and its frames carry
  // the script's name, so a stack trace through it says where it was.
  EXPECT_EQ(Run("var st = db.prepare('select v from t where id = ?');"
                "st.get(1, function (e, r) { L(e, r, "
                "/^call2@velmora:statement_fast_path\\.js:\\d+:\\d+$/m.test(new Error().stack)); });"),
            R"([[null,["a"],true]])");
}

TEST_F(StatementTest, FastPathIgnoresReplacedBuiltinsAndHidesItsOwn) {
  // A page that replaces the built-ins the module's JavaScript uses, before it prepares
  // anything: results are unchanged, none of the replacements runs, and the methods
  // carry nothing the page could use to reach the module's functions or buffers.
  Run("var calls = 0, out = [];"
      "function spy() { calls++; return 'spied'; }"
      "var stringify = JSON.stringify;"
      "Reflect.apply = spy; String.fromCharCode = spy; String.prototype.charCodeAt = spy;"
      "Array.prototype.push = spy; Object.defineProperty = spy; Function.prototype.apply = spy;"
      "Function.prototype.call = spy; Function.prototype.bind = spy; Array.isArray = spy; Array = spy; "
      "Object = spy;"
      "String.prototype.concat = spy; String.prototype.slice = spy; String.prototype.substring = spy;");
  EXPECT_EQ(
      Run("var ins = db.prepare('insert into t(v) values(?)');"
          "ins.run('中文', function (e) { 'use strict'; out[out.length] = [e, this.lastID]; });"
          "ins.reset(function (e) { 'use strict'; out[out.length] = [e, this === globalThis]; });"
          "var q = db.prepare('select id, v from t where id > ? order by id');"
          "q.get(1, function (e, r) { 'use strict'; out[out.length] = [e, r, this === globalThis]; });"
          "q.reset(); q.all(0, function (e, r) { out[out.length] = [e, r]; });"
          // Parameters as an array and as an object, then a call the fast path hands
          // to the native method.
          "q.reset(); q.get([2], function (e, r) { out[out.length] = [e, r]; });"
          "var named = db.prepare('select id, v from t where id > $after order by id');"
          "named.all({$after: 1}, function (e, r) { out[out.length] = [e, r]; });"
          "ins.reset(); ins.bind(['x'], function (e) { out[out.length] = [e]; });"
          "ins.run(function (e) { 'use strict'; out[out.length] = [e, this.lastID]; });"
          "out[out.length] = [calls, Reflect.ownKeys(q.get).join(), Reflect.ownKeys(q.all).join()];"
          "log[0] = stringify(out);"),
      R"(["[[null,3],[null,true],[null,[2,\"b\"],true],[null,[[1,\"a\"],[2,\"b\"],[3,\"中文\"]]],[null,[3,\"中文\"]],[null,[[2,\"b\"],[3,\"中文\"]]],[null],[null,4],[0,\"length,name\",\"length,name\"]]"])");
}

}  // namespace
}  // namespace velmora::render::testing
