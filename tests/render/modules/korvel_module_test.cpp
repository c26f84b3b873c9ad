#include <filesystem>
#include <fstream>
#include <set>

#include "common/json_text.h"
#include "module_test_env.h"
#include "support/temp_folder.h"
#include "support/zip_contents.h"

namespace velmora::render::testing {
namespace {

namespace fs = std::filesystem;
using velmora::testing::FolderFiles;
using velmora::testing::ZipEntries;

class KorvelModuleTest : public ModuleTest {
 protected:
  void SetUp() override {
    settings_.data_dir = data_.string();
    ModuleTest::SetUp();
    Run("var korvel = cefRequire('korvel'); var db = new sqlite.Database('');");
  }
  velmora::testing::TempFolder tmp_;
  fs::path data_ = tmp_ / "data";  // not there until a test or the module makes it
};

TEST_F(KorvelModuleTest, ModuleObject) {
  EXPECT_EQ(js_.EvalText("korvel.version + ' ' + typeof korvel.dump + ' ' + Object.keys(korvel).join()"),
            "1.0.0 function version");
}

TEST_F(KorvelModuleTest, WrongArgumentsAndClosedDatabasesThrow) {
  Run("var closed = new sqlite.Database(''); closed.close();"
      "var failed = new sqlite.Database('" +
      (data_ / "no" / "x.db").string() + "');");
  const std::string not_open = "dump must is a opening database.";
  const std::pair<const char*, std::string> cases[] = {
      {"korvel.dump()", not_open},
      {"korvel.dump(db)", not_open},
      {"korvel.dump(db, 'a', 'b')", not_open},
      {"korvel.dump(db, 1)", "account info must is a string."},
      {"korvel.dump(1, 'a')", not_open},
      {"korvel.dump({}, 'a')", not_open},
      {"korvel.dump(sqlite, 'a')", not_open},
      {"korvel.dump(korvel, 'a')", not_open},
      {"korvel.dump(closed, 'a')", not_open},
      {"korvel.dump(failed, 'a')", not_open},
      {"korvel.dump(db, 'a?')", "dump file error."},
      {"korvel.dump(db, '..\\\\x')", "dump file error."},
  };
  for (const auto& [script, text] : cases) EXPECT_EQ(Thrown(script), text) << script;
  EXPECT_FALSE(fs::exists(data_ / "x"));
}

TEST_F(KorvelModuleTest, DumpOfAStatementWritesItsDatabase) {
  Run("db.exec('create table O_Title(XID, name)');"
      "var ins = db.prepare('insert into O_Title values(?, ?)');"
      "ins.run(1, '现金'); ins.reset(); ins.run(2, 'bank');");
  std::string zip = js_.EvalText("korvel.dump(ins, '公司/2024')");
  ASSERT_EQ(zip.rfind((data_ / "dumps").string() + "/", 0), 0u) << zip;
  EXPECT_TRUE(fs::exists(zip));
  fs::path folder = fs::path(zip).parent_path() / "2024";
  EXPECT_TRUE(fs::exists(folder / "title" / "1.json"));
  EXPECT_NE(js_.EvalText("korvel.dump(db, '公司/2024')"), zip);
}

TEST_F(KorvelModuleTest, DumpsFolderThatCannotBeWrittenThrows) {
  Run("db.exec('create table O_Title(XID, name)'); db.exec(\"insert into O_Title values(1, 'x')\");");
  fs::create_directories(data_);
  std::ofstream(data_ / "dumps") << "a file where the folder should be";
  EXPECT_EQ(Thrown("korvel.dump(db, 'acct')"), "dump file error.");
  EXPECT_TRUE(fs::is_regular_file(data_ / "dumps"));
}

// ---- dumpAsync ----

class KorvelDumpAsyncTest : public KorvelModuleTest {
 protected:
  void SetUp() override {
    KorvelModuleTest::SetUp();
    Run("var state = 'none', progress = [];"
        "function Start(target, account, onProgress) {"
        "  state = 'pending';"
        "  korvel.dumpAsync.apply(korvel, Array.prototype.slice.call(arguments)).then("
        "    function(zip) { state = 'ok:' + zip; }, function(e) { state = 'error:' + e.message; });"
        "}"
        "function Progress(p) { progress.push([p.group, p.files, p.records]); }");
  }
  // Ledger tables: n titles and m voucher lines.
  void Fill(int titles, int lines) {
    Run("db.exec('create table O_AccountSet(XID, name)');"
        "db.exec(\"insert into O_AccountSet values(1, '公司')\");"
        "db.exec('create table O_Title(XID, code, name)');"
        "db.exec(\"with recursive n(i) as (select 1 union all select i + 1 from n limit " +
        std::to_string(titles) +
        ") insert into O_Title select i, 'c' || i, '科目 ' || i from n\");"
        "db.exec('create table O_Docs(XID, voucher, line, amount, memo)');"
        "db.exec(\"with recursive n(i) as (select 1 union all select i + 1 from n limit " +
        std::to_string(lines) +
        ") insert into O_Docs select i, i / 4, i % 4, i * 1.5, '摘要 ' || i from n\");");
  }
  // Runs what the writing thread posts and the page tasks until the promise settles.
  std::string Settle() {
    render_->RunUntil(
        [&] {
          queue_.RunPending();
          return js_.EvalText("state") != "pending";
        },
        std::chrono::seconds(120));
    return js_.EvalText("state");
  }
};

TEST_F(KorvelDumpAsyncTest, WritesTheFilesDumpWritesAndReportsProgress) {
  Fill(1200, 2100);
  const std::string zip = js_.EvalText("korvel.dump(db, '公司/2024')");
  Run("Start(db, '公司/2024', Progress)");
  const std::string state = Settle();
  ASSERT_EQ(state.rfind("ok:", 0), 0u) << state;
  const std::string async_zip = state.substr(3);
  EXPECT_NE(async_zip, zip);
  // The same files, byte for byte, in folder and zip (the zip's own timestamps aside).
  const auto files = FolderFiles(fs::path(zip).replace_extension());
  EXPECT_EQ(files.size(), 13u);  // 4 single files, 3 of titles, 5 of lines, index.json
  EXPECT_EQ(FolderFiles(fs::path(async_zip).replace_extension()), files);
  EXPECT_EQ(ZipEntries(async_zip), ZipEntries(zip));
  EXPECT_EQ(ZipEntries(zip).size(), files.size());

  // Progress: records counted up in steps of at most 500, each file reported, the last
  // report before the zip holding every file and record.
  auto reports = JsonParseStrict(js_.EvalText("JSON.stringify(progress)")).value();
  ASSERT_FALSE(reports.empty());
  long long records = 0, files_seen = 0;
  std::set<std::string> groups;
  for (const auto& r : reports) {
    groups.insert(r[0].get<std::string>());
    EXPECT_LE(r[2].get<long long>() - records, 500) << r;
    EXPECT_GE(r[1].get<long long>(), files_seen) << r;
    records = r[2].get<long long>();
    files_seen = r[1].get<long long>();
  }
  EXPECT_EQ(records, 1 + 1200 + 2100);
  EXPECT_EQ(files_seen, 13);
  EXPECT_TRUE(groups.count("title") && groups.count("docs") && groups.count("accountSet")) << reports;
}

TEST_F(KorvelDumpAsyncTest, DatabaseReportsBusyWhileDumped) {
  Fill(10, 10);
  // Until the page has been told of the end, the database belongs to the dump: the
  // writing thread's end is only delivered by Settle below.
  Run("var st = db.prepare('select count(*) from O_Title'); Start(st, 'acct');"
      "var out = [];"
      "function R(name) { return function(e) { out.push(name + ': ' + e); }; }"
      "db.run('select 1', R('run')); db.get('select 1', R('get')); db.all('select 1', R('all'));"
      "db.each('select 1', R('each'), function() { out.push('complete'); }); db.exec('select 1', R('exec'));"
      "db.prepare('select 1', R('prepare')); db.close(R('close'));"
      "st.bind(R('bind')); st.get(R('st.get')); st.all(R('st.all')); st.run(R('st.run'));"
      "st.reset(R('reset')); st.finalize(R('finalize'));"
      "db.run('select 1'); st.get();"  // no callback: nothing reported, nothing thrown
      "try { korvel.dump(db, 'acct'); } catch (e) { out.push('dump: ' + e.message); }"
      "korvel.dumpAsync(db, 'acct').catch(function(e) { out.push('dumpAsync: ' + e.message); });");
  const std::string busy = "SQLITE_BUSY: the database is being dumped";
  auto out = JsonParseStrict(js_.EvalText("JSON.stringify(out)")).value();
  std::vector<std::string> expected;
  for (const char* name : {"run", "get", "all", "each", "exec", "prepare", "close", "bind", "st.get",
                           "st.all", "st.run", "reset", "finalize", "dump", "dumpAsync"})
    expected.push_back(std::string(name) + ": " + busy);
  EXPECT_EQ(out.get<std::vector<std::string>>(), expected);

  const std::string state = Settle();
  EXPECT_EQ(state.rfind("ok:", 0), 0u) << state;
  // Free again: the statement and the database work, nothing was closed.
  EXPECT_EQ(Run("st.get(L); db.get('select count(*) from O_Docs', L);"), R"([[null,[10]],[null,[10]]])");
}

TEST_F(KorvelDumpAsyncTest, RejectsWithDumpsTexts) {
  Run("var closed = new sqlite.Database(''); closed.close();");
  const std::string not_open = "dump must is a opening database.";
  const std::pair<const char*, std::string> cases[] = {
      {"Start()", not_open},
      {"Start(db)", not_open},
      {"Start(db, 'a', Progress, 'b')", not_open},
      {"Start(db, 1)", "account info must is a string."},
      {"Start(1, 'a')", not_open},
      {"Start({}, 'a')", not_open},
      {"Start(korvel, 'a')", not_open},
      {"Start(closed, 'a')", not_open},
      {"Start(db, 'a?')", "dump file error."},
      {"Start(db, '..\\\\x')", "dump file error."},
      {"Start(db, 'a', 'not a function')", "onProgress must is a function."},
  };
  for (const auto& [script, text] : cases) {
    Run(script);
    EXPECT_EQ(js_.EvalText("state"), "error:" + text) << script;
  }
  // A dumps folder that cannot be written rejects once the thread has tried.
  fs::create_directories(data_);
  std::ofstream(data_ / "dumps") << "a file where the folder should be";
  Run("Start(db, 'acct')");
  EXPECT_EQ(Settle(), "error:dump file error.");
  EXPECT_TRUE(fs::is_regular_file(data_ / "dumps"));
}

TEST_F(KorvelDumpAsyncTest, PageGoneRemovesThePartialPackage) {
  Fill(100, 100000);
  Run("Start(db, 'acct', Progress)");
  // Under way: a first report came.
  ASSERT_TRUE(render_->RunUntil(
      [&] {
        queue_.RunPending();
        return js_.EvalText("progress.length") != "0";
      },
      std::chrono::seconds(60)));
  ASSERT_EQ(js_.EvalText("state"), "pending") << "the dump ended before the page went";
  loader_->OnContextReleased(js_.get());
  render_->RunUntilIdle();
  // Nothing left: no folder, no zip.
  EXPECT_TRUE(fs::is_empty(data_ / "dumps")) << fs::begin(fs::directory_iterator(data_ / "dumps"))->path();
}

}  // namespace
}  // namespace velmora::render::testing
