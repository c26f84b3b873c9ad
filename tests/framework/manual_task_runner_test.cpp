#include "framework/testing/manual_task_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace velmora::testing {
namespace {

using std::chrono::steady_clock;

TEST(ManualTaskRunner, RunUntilSeesAConditionAnotherThreadMadeTrueWithoutPosting) {
  ManualTaskRunner runner;
  std::atomic<bool> done{false};
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done = true;
  });
  const auto started = steady_clock::now();
  EXPECT_TRUE(runner.RunUntil([&] { return done.load(); }, std::chrono::seconds(10)));
  other.join();
  EXPECT_LT(steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(ManualTaskRunner, RunUntilRunsPostedTasksAndGivesUpAtItsDeadline) {
  ManualTaskRunner runner;
  int ran = 0;
  std::thread other([&] { runner.PostTask([&] { ++ran; }); });
  EXPECT_TRUE(runner.RunUntil([&] { return ran == 1; }));
  other.join();
  const auto started = steady_clock::now();
  EXPECT_FALSE(runner.RunUntil([] { return false; }, std::chrono::milliseconds(50)));
  EXPECT_GE(steady_clock::now() - started, std::chrono::milliseconds(50));
}

TEST(ManualTaskRunner, DelayedTasksWaitForTheTestToMoveTheClock) {
  using namespace std::chrono_literals;
  ManualTaskRunner runner;
  std::vector<int> ran;
  runner.PostDelayedTask([&] { ran.push_back(2); }, 2min);
  runner.PostDelayedTask([&] { ran.push_back(1); }, 1min);
  EXPECT_EQ(runner.RunUntilIdle(), 0u);
  EXPECT_EQ(runner.AdvanceTime(59s), 0u);
  EXPECT_EQ(runner.AdvanceTime(1s), 1u);
  EXPECT_EQ(runner.DelayedCount(), 1u);
  EXPECT_EQ(runner.AdvanceTime(5min), 1u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace velmora::testing
