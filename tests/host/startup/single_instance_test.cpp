#include "host/startup/single_instance.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Sets (or, with nullopt, removes) an environment variable for the test's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SingleInstanceLock, WithoutARuntimeFolderTheLockLivesInTheUsersOwnCacheFolder) {
  const velmora::testing::TempFolder scratch;
  const fs::path cache = scratch / "cache";
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv xdg_cache("XDG_CACHE_HOME", cache.string());
  const mode_t old_mask = ::umask(022);

  EXPECT_EQ(SingleInstanceLock::LockPath(), (cache / "Velmora" / "one.lock").string());
  for (const fs::path& dir : {cache, cache / "Velmora"}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << dir;
  }
  {
    SingleInstanceLock first;
    EXPECT_TRUE(first.Acquired());
    SingleInstanceLock second;
    EXPECT_FALSE(second.Acquired());
  }
  SingleInstanceLock again;
  EXPECT_TRUE(again.Acquired());
  ::umask(old_mask);
}

}  // namespace
}  // namespace velmora
