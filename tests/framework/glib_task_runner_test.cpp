#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/glib_task_runner.h"

namespace velmora {
namespace {

TEST(GlibTaskRunner, TasksFromManyThreadsRunInOrderOnTheContextThread) {
  GMainContext* context = g_main_context_new();
  {
    auto runner = std::make_shared<GlibTaskRunner>(context);
    EXPECT_TRUE(runner->BelongsToCurrentThread());
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> done{0};
    std::atomic<bool> wrong_thread{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        EXPECT_FALSE(runner->BelongsToCurrentThread());
        for (int i = 0; i < kPerThread; ++i) {
          runner->PostTask([&, t, i] {
            if (!runner->BelongsToCurrentThread()) wrong_thread = true;
            seen[t].push_back(i);
            ++done;
          });
        }
      });
    }
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (done < kThreads * kPerThread && g_get_monotonic_time() < deadline) {
      g_main_context_iteration(context, TRUE);
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(done, kThreads * kPerThread);
    EXPECT_FALSE(wrong_thread);
    for (const auto& v : seen) {
      ASSERT_EQ(v.size(), static_cast<size_t>(kPerThread));
      for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(v[i], i);
    }
    // A task never runs inside PostTask, and nothing runs after Shutdown.
    bool ran = false;
    runner->PostTask([&] { ran = true; });
    EXPECT_FALSE(ran);
    runner->Shutdown();
    EXPECT_FALSE(runner->PostTask([&] { ran = true; }));
    while (g_main_context_iteration(context, FALSE)) {
    }
    EXPECT_FALSE(ran);
  }
  g_main_context_unref(context);
}

}  // namespace
}  // namespace velmora
