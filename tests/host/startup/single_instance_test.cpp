#include "host/startup/single_instance.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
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

TEST(SingleInstanceLock, ASecondStartAsksTheHolderToPresentItsWindow) {
  const velmora::testing::TempFolder scratch;
  ScopedEnv runtime("XDG_RUNTIME_DIR", scratch.Path().string());
  // Nobody listens yet.
  EXPECT_FALSE(SingleInstanceLock::AskRunningInstanceToPresent());
  int presented = 0;
  {
    SingleInstanceLock first;
    ASSERT_TRUE(first.Acquired());
    ASSERT_TRUE(first.ListenForPresentRequests([&] { ++presented; }));
    struct stat st {};
    ASSERT_EQ(::stat(SingleInstanceLock::SocketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);  // the user's alone

    SingleInstanceLock second;
    ASSERT_FALSE(second.Acquired());
    EXPECT_FALSE(second.ListenForPresentRequests([] {}));  // only the holder listens
    for (int i = 1; i <= 2; ++i) {
      EXPECT_TRUE(SingleInstanceLock::AskRunningInstanceToPresent());
      while (presented < i) g_main_context_iteration(nullptr, TRUE);
    }
    EXPECT_EQ(presented, 2);
  }
  // The holder gone, its socket is gone with it.
  EXPECT_FALSE(fs::exists(SingleInstanceLock::SocketPath()));
  EXPECT_FALSE(SingleInstanceLock::AskRunningInstanceToPresent());
  // A socket file left by a holder that died is replaced by the next one.
  {
    SingleInstanceLock next;
    ASSERT_TRUE(next.Acquired());
    std::ofstream(SingleInstanceLock::SocketPath()) << "stale";
    EXPECT_TRUE(next.ListenForPresentRequests([&] { ++presented; }));
    EXPECT_TRUE(SingleInstanceLock::AskRunningInstanceToPresent());
    while (presented < 3) g_main_context_iteration(nullptr, TRUE);
  }
}

}  // namespace
}  // namespace velmora
