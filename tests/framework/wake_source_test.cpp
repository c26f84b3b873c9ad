#include "framework/wake_source.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmora {
namespace {

struct Counter {
  int runs = 0;
  WakeSource* wake = nullptr;
  int wake_again_until = 0;  // the callback wakes the source again while runs is below this
};

void Count(void* data) {
  auto* counter = static_cast<Counter*>(data);
  ++counter->runs;
  if (counter->runs < counter->wake_again_until) counter->wake->Wake();
}

// Runs the context's ready sources until none is left.
void RunPending(GMainContext* context) {
  while (g_main_context_iteration(context, FALSE)) {
  }
}

TEST(WakeSource, WakesBeforeATurnRunTheCallbackOnceAndAWakeFromItRunsItAgain) {
  GMainContext* context = g_main_context_new();
  {
    Counter counter;
    WakeSource wake(context, G_PRIORITY_DEFAULT, Count, &counter);
    counter.wake = &wake;
    RunPending(context);
    EXPECT_EQ(counter.runs, 0);  // never woken: never run

    std::thread other([&wake] {
      for (int i = 0; i < 100; ++i) wake.Wake();
    });
    other.join();
    wake.Wake();
    RunPending(context);
    EXPECT_EQ(counter.runs, 1);

    counter.wake_again_until = 4;
    wake.Wake();
    RunPending(context);
    EXPECT_EQ(counter.runs, 4);
  }
  // The source went with its owner: nothing of it is left in the context.
  EXPECT_FALSE(g_main_context_pending(context));
  g_main_context_unref(context);
}

}  // namespace
}  // namespace velmora
