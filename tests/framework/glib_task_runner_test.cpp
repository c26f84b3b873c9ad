#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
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

// Delayed tasks run when due, in due order, after what was posted to run at once; one
// posted from another thread wakes a context that sleeps; Shutdown drops them, and the
// context sleeps again once nothing is due.
TEST(GlibTaskRunner, DelayedTasksRunWhenDue) {
  using namespace std::chrono_literals;
  GMainContext* context = g_main_context_new();
  {
    auto runner = std::make_shared<GlibTaskRunner>(context);
    // Keeps a failing wake-up from blocking the test for ever.
    GSource* guard = g_timeout_source_new(3000);
    g_source_set_callback(
        guard, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(guard, context);
    std::vector<std::string> order;
    const gint64 start = g_get_monotonic_time();
    gint64 late_at = 0;
    runner->PostDelayedTask(
        [&] {
          order.push_back("late");
          late_at = g_get_monotonic_time();
        },
        80ms);
    runner->PostDelayedTask([&] { order.push_back("soon"); }, 20ms);
    runner->PostTask([&] { order.push_back("now"); });
    std::thread other([&] {
      std::this_thread::sleep_for(120ms);
      runner->PostDelayedTask([&] { order.push_back("other"); }, 10ms);
    });
    const gint64 deadline = start + 5 * G_USEC_PER_SEC;
    while (order.size() < 4 && g_get_monotonic_time() < deadline) g_main_context_iteration(context, TRUE);
    other.join();
    EXPECT_EQ(order, (std::vector<std::string>{"now", "soon", "late", "other"}));
    EXPECT_GE(late_at - start, 80 * 1000);
    EXPECT_LT(g_get_monotonic_time() - start, G_USEC_PER_SEC);

    bool ran = false;
    runner->PostDelayedTask([&] { ran = true; }, 10ms);
    runner->Shutdown();
    EXPECT_FALSE(runner->PostDelayedTask([&] { ran = true; }, 0ms));
    std::this_thread::sleep_for(30ms);
    while (g_main_context_iteration(context, FALSE)) {
    }
    EXPECT_FALSE(ran);
    g_source_destroy(guard);
    g_source_unref(guard);
  }
  g_main_context_unref(context);
}

}  // namespace
}  // namespace velmora
