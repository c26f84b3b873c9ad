#include "module_test_env.h"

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
  EXPECT_EQ(Run("var ins = db.prepare('INSERT into t(id, v) values(?, ?)');"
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
  EXPECT_EQ(Run("var q = db.prepare('select v from t order by id');"
                "q.each(function (e, row) { L(row); q.finalize(L); }, function () { L('done'); });"
                "q.finalize(L);"),
            R"([[["a"]],["SQLITE_MISUSE: Statement is in use"],[["b"]],["SQLITE_MISUSE: Statement is in use"],["done"],[null]])");
}

}  // namespace
}  // namespace velmora::render::testing
