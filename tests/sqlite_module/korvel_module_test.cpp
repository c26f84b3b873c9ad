#include <filesystem>
#include <fstream>

#include "module_test_env.h"
#include "render/render_settings.h"

namespace velmora::render::testing {
namespace {

namespace fs = std::filesystem;

class KorvelModuleTest : public ModuleTest {
 protected:
  void SetUp() override {
    data_ = fs::temp_directory_path() / ("velmora_korvel_" + std::to_string(::getpid()));
    fs::remove_all(data_);
    SetRenderSettings({"", "", data_.string()});
    ModuleTest::SetUp();
    Run("var korvel = cefRequire('korvel'); var db = new sqlite.Database('');");
  }
  void TearDown() override {
    ModuleTest::TearDown();
    fs::remove_all(data_);
  }
  fs::path data_;
};

TEST_F(KorvelModuleTest, ModuleObject) {
  EXPECT_EQ(js.EvalText("korvel.version + ' ' + typeof korvel.dump + ' ' + Object.keys(korvel).join()"),
            "1.0.0 function version");
}

TEST_F(KorvelModuleTest, WrongArgumentsAndClosedDatabasesThrow) {
  Run("var closed = new sqlite.Database(''); closed.close();"
      "var failed = new sqlite.Database('" + (data_ / "no" / "x.db").string() + "');");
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
  std::string zip = js.EvalText("korvel.dump(ins, '公司/2024')");
  ASSERT_EQ(zip.rfind((data_ / "dumps").string() + "/", 0), 0u) << zip;
  EXPECT_TRUE(fs::exists(zip));
  fs::path folder = fs::path(zip).parent_path() / "2024";
  EXPECT_TRUE(fs::exists(folder / "title" / "1.json"));
  EXPECT_NE(js.EvalText("korvel.dump(db, '公司/2024')"), zip);
}

TEST_F(KorvelModuleTest, DumpsFolderThatCannotBeWrittenThrows) {
  Run("db.exec('create table O_Title(XID, name)'); db.exec(\"insert into O_Title values(1, 'x')\");");
  fs::create_directories(data_);
  std::ofstream(data_ / "dumps") << "a file where the folder should be";
  EXPECT_EQ(Thrown("korvel.dump(db, 'acct')"), "dump file error.");
  EXPECT_TRUE(fs::is_regular_file(data_ / "dumps"));
}

}  // namespace
}  // namespace velmora::render::testing
