#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/json_text.h"
#include "common/sqlite_handles.h"
#include "engines/package/dump_database.h"
#include "engines/package/standard_package.h"
#include "support/temp_folder.h"
#include "support/zip_contents.h"

using namespace velmora;
using namespace velmora::package;
namespace fs = std::filesystem;

namespace {

using velmora::testing::FolderFiles;
using velmora::testing::ReadFile;
using velmora::testing::ZipEntries;

const std::string kBom = "\xEF\xBB\xBF";

// The JSON of a data file, after checking its byte order mark and that it is pure ASCII.
Json ReadDataFile(const fs::path& p) {
  std::string text = ReadFile(p);
  EXPECT_EQ(text.substr(0, 3), kBom) << p;
  text.erase(0, 3);
  for (unsigned char c : text) EXPECT_LT(c, 0x80) << p;
  auto v = JsonParseStrict(text);
  EXPECT_TRUE(v) << p;
  return v ? *v : Json();
}

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    db_.reset(db);
  }

  void Exec(const std::string& sql) {
    char* msg = nullptr;
    ASSERT_EQ(sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << msg;
  }
  // Writes the package into dir_/pkg and dir_/pkg.zip with the given batch size.
  std::vector<StandardPackage::IndexEntry> Package(int batch = 500) {
    fs::create_directories(dir_ / "pkg");
    StandardPackage p(db_.get(), dir_ / "pkg", dir_ / "pkg.zip", batch);
    const Status written = p.Package();
    EXPECT_TRUE(written.IsOk()) << written.Message();
    return p.Index();
  }
  Json Index() {
    std::string text = ReadFile(dir_ / "pkg" / "index.json");
    EXPECT_NE(text.substr(0, 3), kBom);
    return JsonParseStrict(text).value_or(Json());
  }

  velmora::testing::TempFolder dir_;
  SqliteDbPtr db_;
};

TEST_F(PackageTest, DatabaseWithoutTablesGivesFourEmptyFilesAndTheirIndex) {
  Package();
  for (const char* f : {"accountSet.json", "currency.json", "assistantType.json", "assistantExtend.json"})
    EXPECT_EQ(ReadFile(dir_ / "pkg" / f), kBom + "[]") << f;
  EXPECT_EQ(
      ReadFile(dir_ / "pkg" / "index.json"),
      R"([{"filePath":"\/accountSet.json","recordCount":0},{"filePath":"\/currency.json","recordCount":0},)"
      R"({"filePath":"\/assistantType.json","recordCount":0},{"filePath":"\/assistantExtend.json","recordCount":0}])");
  EXPECT_FALSE(fs::exists(dir_ / "pkg" / "title"));
  EXPECT_EQ(ZipEntries(dir_ / "pkg.zip"), FolderFiles(dir_ / "pkg"));
}

TEST_F(PackageTest, NumberedFilesHoldAtMostTheBatchInGroupOrder) {
  struct Case {
    int titles;
    std::vector<long long> files;
  };
  for (const Case& c : {Case{500, {500}}, Case{501, {500, 1}}, Case{1001, {500, 500, 1}}}) {
    SCOPED_TRACE(c.titles);
    Exec("drop table if exists O_Title; create table O_Title(XID integer, code text)");
    Exec("drop table if exists O_Docs; create table O_Docs(XID integer, n integer)");
    Exec("insert into O_Docs values(1, 7)");
    Exec("with recursive r(i) as (select 1 union all select i+1 from r where i<" + std::to_string(c.titles) +
         ") insert into O_Title select i, 'T' || i from r");
    fs::remove_all(dir_ / "pkg");
    fs::remove(dir_ / "pkg.zip");
    Package();
    Json index = Index();
    ASSERT_EQ(index.size(), 4 + c.files.size() + 1);
    EXPECT_EQ(index[2]["filePath"], "/title/1.json");  // after accountSet, currency
    for (size_t i = 0; i < c.files.size(); ++i) {
      std::string rel = "title/" + std::to_string(i + 1) + ".json";
      EXPECT_EQ(index[2 + i]["filePath"], "/" + rel);
      EXPECT_EQ(index[2 + i]["recordCount"], c.files[i]);
      Json rows = ReadDataFile(dir_ / "pkg" / rel);
      ASSERT_EQ(rows.size(), static_cast<size_t>(c.files[i]));
      EXPECT_EQ(rows[0], Json({{"code", "T" + std::to_string(i * 500 + 1)}}));
    }
    EXPECT_FALSE(fs::exists(dir_ / "pkg" / "title" / (std::to_string(c.files.size() + 1) + ".json")));
    EXPECT_EQ(index.back()["filePath"], "/docs/1.json");
    EXPECT_EQ(ZipEntries(dir_ / "pkg.zip"), FolderFiles(dir_ / "pkg"));
  }
}

TEST_F(PackageTest, BalanceRowsGetTheTwentyFourMonthlyFields) {
  Exec("create table O_TitleBalance(XID integer, code text, creditAmount real)");
  Exec("create table O_TitleBalanceAmount(PXID integer, code text, month, amount)");
  Exec("insert into O_TitleBalance values(4294967301, '1001', 99.5), (2, '1002', null)");
  Exec(
      "insert into O_TitleBalanceAmount values"
      "(4294967301, 'creditAmount', 1, 10.5), (4294967301, 'creditAmount', 2, 20),"
      "(4294967301, 'creditAmount', 1, 11.25), (4294967301, 'debitEndBalance', '12', 'x'),"
      "(4294967301, 'debitAmount', 3, null), (5, 'creditAmount', 1, 1)");
  Package();
  Json rows = ReadDataFile(dir_ / "pkg" / "titleBalance" / "1.json");
  ASSERT_EQ(rows.size(), 2u);
  const Json& a = rows[0];
  EXPECT_FALSE(a.contains("XID"));
  EXPECT_EQ(a["code"], "1001");
  EXPECT_EQ(a.size(), 1u + 24u);
  EXPECT_EQ(a["creditAmount"], Json({{"1", 11.25}, {"2", 20}}));  // later month replaces, column replaced
  EXPECT_EQ(a["debitEndBalance"], Json({{"12", "x"}}));
  EXPECT_EQ(a["debitAmount"], Json({{"3", nullptr}}));
  EXPECT_EQ(a["quantityDebitYearTotalAmount"], Json::object());
  const Json& b = rows[1];
  for (const auto& [k, v] : b.items()) {
    if (k != "code") {
      EXPECT_EQ(v, Json::object()) << k;
    }
  }
  EXPECT_EQ(b.size(), 25u);
}

TEST_F(PackageTest, BalanceWithoutAmountTableGetsEmptyFields) {
  Exec("create table O_AssistantBalance(XID integer, name text)");
  Exec("insert into O_AssistantBalance values(1, 'a')");
  Package();
  Json rows = ReadDataFile(dir_ / "pkg" / "assistantBalance" / "1.json");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].size(), 25u);
  EXPECT_EQ(rows[0]["creditOpeningBalance"], Json::object());
}

TEST_F(PackageTest, AssistantsGetExtensionTextsAndNulls) {
  Exec("create table O_Assistant(XID integer, name text, extValue text)");
  Exec("create table O_AssistantExtValue(PXID integer, key text, value)");
  Exec("insert into O_Assistant values(1, 'a', 'old'), (2, 'b', null)");
  Exec(
      "insert into O_AssistantExtValue values(1, 'k1', 'v1'), (1, 'k2', null), (1, 'k3', 42),"
      "(1, 'k4', 1.5), (1, 'k1', 'v1b')");
  Package();
  Json rows = ReadDataFile(dir_ / "pkg" / "assistant" / "1.json");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], Json({{"name", "a"}, {"extValue", {{"k1", "v1b"}, {"k2", nullptr}}}}));
  EXPECT_EQ(rows[1], Json({{"name", "b"}, {"extValue", Json::object()}}));
}

TEST_F(PackageTest, ValuesAreWrittenByStorageClassInAsciiJson) {
  Exec("create table O_AccountSet(XID integer, name text, big integer, b blob, empty text, r real)");
  Exec("insert into O_AccountSet values(1, '账套 \"a/b\" \\ \t\n', 4294967301, x'0102', null, 100.0)");
  Package();
  std::string text = ReadFile(dir_ / "pkg" / "accountSet.json");
  EXPECT_EQ(
      text,
      kBom +
          R"([{"name":"\u8d26\u5957 \"a\/b\" \\ \t\n","big":4294967301,"b":"{BLOB}","empty":null,"r":100}])");
}

TEST_F(PackageTest, NumbersUseTheShortestFifteenDigitForm) {
  Exec("create table O_Currency(v)");
  // An infinite REAL (SQLite keeps what a page binds as Infinity) has no JSON number:
  // it is written as null, as JSON.stringify writes it, so the file still parses.
  Exec(
      "insert into O_Currency values(100.0), (1234.5), (1e20), (1.5e-6), (0.1 + 0.2), (-7), (0.00001),"
      " (1e999), (-1e999)");
  Package();
  std::string text = ReadFile(dir_ / "pkg" / "currency.json");
  EXPECT_EQ(text, kBom +
                      R"([{"v":100},{"v":1234.5},{"v":1E20},{"v":1.5E-6},{"v":0.3},{"v":-7},{"v":0.00001},)"
                      R"({"v":null},{"v":null}])");
  EXPECT_TRUE(JsonParseStrict(text.substr(kBom.size())));
}

TEST_F(PackageTest, ReadingStopsQuietlyAtAStepError) {
  // A row whose value cannot be computed ends the reading; the rows before it are kept.
  Exec("create table base(i integer)");
  Exec("insert into base values(1),(2),(3)");
  Exec(
      "create view O_Docs as select i, case when i = 3 then abs(-9223372036854775807 - 1) else i end as v "
      "from base");
  Package();
  Json rows = ReadDataFile(dir_ / "pkg" / "docs" / "1.json");
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(Index().back()["recordCount"], 2);
}

TEST(AccountText, SafeFormsStayInsideTheDumpsFolder) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"", true},      {"acct 1", true},  {"公司", true},          {"a\\b", true}, {"a/b/c", true},
      {"..", false},   {"a/../b", false}, {"a\\..\\..\\b", false}, {"./a", false}, {"a?", false},
      {"a*", false},   {"a:b", false},    {"a<b", false},          {"a>b", false}, {"a|b", false},
      {"a\"b", false}, {"a\tb", false},   {"a/", false},           {"a\\", false}, {"..a", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeAccountText(c.text), c.ok) << c.text;
}

TEST_F(PackageTest, DumpNamesEachPackageWithANewGuidAndTheAccountText) {
  Exec("create table O_Title(XID, name)");
  Exec("insert into O_Title values(1, 'x')");
  fs::path dumps = dir_ / "dumps";
  auto z1 = DumpDatabase(db_.get(), "公司\\2024", dumps);
  auto z2 = DumpDatabase(db_.get(), "公司\\2024", dumps);
  ASSERT_TRUE(z1.IsOk() && z2.IsOk());
  EXPECT_NE(*z1, *z2);
  fs::path rel = fs::relative(*z1, dumps);
  std::string first = rel.begin()->string();  // <guid>_公司
  ASSERT_EQ(first.size(), 33u + std::string("公司").size());
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), 32u);
  EXPECT_EQ(first.substr(32), "_公司");
  EXPECT_EQ(rel.filename(), "2024.zip");
  fs::path folder = dumps / first / "2024";
  EXPECT_TRUE(fs::exists(folder / "title" / "1.json"));
  EXPECT_EQ(ZipEntries(*z1), FolderFiles(folder));

  EXPECT_EQ(DumpDatabase(db_.get(), "a?", dumps).GetStatus().GetKind(), Status::Kind::kInvalidInput);
  EXPECT_EQ(DumpDatabase(db_.get(), "../x", dumps).GetStatus().GetKind(), Status::Kind::kInvalidInput);
  EXPECT_EQ(DumpDatabase(db_.get(), "x", "/proc/velmora-no-such-dir").GetStatus().GetKind(),
            Status::Kind::kIoError);
}

TEST_F(PackageTest, AStoppedDumpIsCanceledAndLeavesNothingBehind) {
  Exec("create table O_Title(XID, name)");
  Exec("insert into O_Title values(1, 'x')");
  const fs::path dumps = dir_ / "dumps";
  const auto stop = [](std::string_view, long long, long long) { return false; };
  EXPECT_EQ(DumpDatabase(db_.get(), "acct/2024", dumps, stop).GetStatus().GetKind(), Status::Kind::kCanceled);
  EXPECT_TRUE(fs::is_empty(dumps));
}

// What a failed dump leaves in the dumps folder: no zip under any name (neither the final
// name nor a temporary one beside it).
std::vector<std::string> ZipsUnder(const fs::path& dumps) {
  std::vector<std::string> found;
  if (!fs::exists(dumps)) return found;
  for (const auto& e : fs::recursive_directory_iterator(dumps))
    if (e.is_regular_file() && e.path().filename().string().find(".zip") != std::string::npos)
      found.push_back(e.path().string());
  return found;
}

// Runs a dump in a child process that cannot write more than file_limit bytes into one
// file (a disk that fills up) or, with file_limit 0, that may not write into the dumps
// folder at all. Returns the child's verdict: 0 when the dump failed cleanly, 1 when it
// claimed success, 2 when it threw.
int DumpInRestrictedChild(sqlite3* db, const fs::path& dumps, rlim_t file_limit) {
  const pid_t child = fork();
  if (child == 0) {
    if (file_limit > 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
      rlimit limit{file_limit, file_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    } else if (geteuid() == 0 && setuid(65534) != 0) {  // root writes anywhere: become nobody
      _exit(3);
    }
    int verdict = 2;
    try {
      verdict = DumpDatabase(db, "acct/2024", dumps).IsOk() ? 1 : 0;
    } catch (...) {
    }
    _exit(verdict);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(PackageTest, FullDiskOrReadOnlyDumpsFolderFailsWithoutAZip) {
  // 2,000 rows of 100 random hex digits: four files of about 65 KB that do not compress
  // much, so a zip of them is larger than any one of them.
  Exec("create table O_Docs(XID, text)");
  Exec(
      "with recursive r(i) as (select 1 union all select i + 1 from r where i < 2000) "
      "insert into O_Docs select i, hex(randomblob(50)) from r");
  const fs::path dumps = dir_ / "dumps";
  struct Case {
    const char* what;
    rlim_t limit;
  } cases[] = {
      {"full while writing the JSON files", 16 * 1024},
      {"full while writing the zip", 100 * 1024},
  };
  for (const Case& c : cases) {
    fs::remove_all(dumps);
    EXPECT_EQ(DumpInRestrictedChild(db_.get(), dumps, c.limit), 0) << c.what;
    EXPECT_EQ(ZipsUnder(dumps), std::vector<std::string>()) << c.what;
  }
  // The second case failed at the zip only: the JSON files were written.
  bool wrote_files = false;
  for (const auto& e : fs::recursive_directory_iterator(dumps))
    wrote_files |= e.path().filename() == "4.json";
  EXPECT_TRUE(wrote_files);

  fs::remove_all(dumps);
  // The child runs as nobody: it must reach the dumps folder to find it read-only.
  fs::permissions(dir_.Path(), fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
  fs::create_directories(dumps);
  fs::permissions(dumps, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(DumpInRestrictedChild(db_.get(), dumps, 0), 0) << "read-only dumps folder";
  EXPECT_TRUE(fs::is_empty(dumps));
  fs::permissions(dumps, fs::perms::owner_all);

  // With room again the same database dumps.
  EXPECT_TRUE(DumpDatabase(db_.get(), "acct/2024", dumps).IsOk());
}

}  // namespace
