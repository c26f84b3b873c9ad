#include "common/data_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one scope and restores the old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class DataFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root_ / "app"); }
  // The scratch folder removes itself; a test may have taken the write bit off "app".
  void TearDown() override { fs::permissions(root_ / "app", fs::perms::owner_all); }
  velmora::testing::TempFolder scratch_;
  fs::path root_ = scratch_.Path();
};

TEST_F(DataFoldersTest, XdgFoldersAndTheirFallbacks) {
  ScopedEnv home("HOME", (root_ / "home").string());
  struct Case {
    std::optional<std::string> data, config;
    std::string want_data, want_config;
  } cases[] = {
      {root_ / "d", root_ / "c", (root_ / "d/Velmora").string(), (root_ / "c/Velmora").string()},
      {std::nullopt, std::nullopt, (root_ / "home/.local/share/Velmora").string(),
       (root_ / "home/.config/Velmora").string()},
      // Relative and empty values are not valid XDG folders.
      {"rel/d", "", (root_ / "home/.local/share/Velmora").string(),
       (root_ / "home/.config/Velmora").string()},
  };
  for (const Case& c : cases) {
    ScopedEnv data("XDG_DATA_HOME", c.data);
    ScopedEnv config("XDG_CONFIG_HOME", c.config);
    EXPECT_EQ(UserDataFolder(), c.want_data);
    EXPECT_EQ(UserConfigFolder(), c.want_config);
  }
}

TEST_F(DataFoldersTest, WritableProgramFolderKeepsTheWrites) {
  ScopedEnv data("XDG_DATA_HOME", (root_ / "data").string());
  EXPECT_EQ(WritableDataDir((root_ / "app").string()), (root_ / "app").string());
  EXPECT_FALSE(fs::exists(root_ / "data/Velmora"));
}

TEST_F(DataFoldersTest, ReadOnlyProgramFolderSendsWritesToTheUserDataFolder) {
  // The bits decide, for root too.
  ScopedEnv data("XDG_DATA_HOME", (root_ / "data").string());
  fs::permissions(root_ / "app", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(WritableDataDir((root_ / "app").string()), (root_ / "data/Velmora").string());
  EXPECT_TRUE(fs::is_directory(root_ / "data/Velmora"));
}

TEST_F(DataFoldersTest, InstalledFoldersAreReadOnlyByWhereTheyLie) {
  const struct {
    std::string dir;
    bool read_only;
  } cases[] = {
      {"/opt/velmora", true},
      {"/opt/velmora/", true},
      {"/usr/lib/velmora", true},
      {(root_ / "app").string(), false},
      {(root_ / "app/../app").string(), false},
      {"", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgramFolderIsReadOnly(c.dir), c.read_only) << c.dir;
  }
  // A link to an installed folder is that folder.
  fs::create_directory_symlink("/usr/share", root_ / "link");
  EXPECT_TRUE(ProgramFolderIsReadOnly((root_ / "link").string()));
  // Writable for others only: the owner's bits count for the owner.
  fs::permissions(root_ / "app", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_all);
  EXPECT_TRUE(ProgramFolderIsReadOnly((root_ / "app").string()));
}

TEST_F(DataFoldersTest, MissingProgramFolderSendsWritesToTheUserDataFolder) {
  ScopedEnv data("XDG_DATA_HOME", (root_ / "data").string());
  EXPECT_EQ(WritableDataDir((root_ / "gone").string()), (root_ / "data/Velmora").string());
  EXPECT_TRUE(fs::is_directory(root_ / "data/Velmora"));
}

TEST_F(DataFoldersTest, UserAppConfigOverridesTheProgramFolders) {
  ScopedEnv config("XDG_CONFIG_HOME", (root_ / "config").string());
  const std::string app = (root_ / "app").string();
  EXPECT_EQ(AppConfigPath(app), app + "/app.config");
  fs::create_directories(root_ / "config/Velmora/app.config");  // a folder is no override
  EXPECT_EQ(AppConfigPath(app), app + "/app.config");
  fs::remove(root_ / "config/Velmora/app.config");
  std::ofstream(root_ / "config/Velmora/app.config") << "{}";
  EXPECT_EQ(AppConfigPath(app), (root_ / "config/Velmora/app.config").string());
}

}  // namespace
}  // namespace velmora
