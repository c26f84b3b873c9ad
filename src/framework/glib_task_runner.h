// TaskRunner on a GLib main context: the GTK main loop in the host (the UI thread), the
// web process main loop in the extension (the render thread). Tasks posted from any
// thread are queued and drained by one source attached to the context, so a burst of
// answers costs one wake-up, not one source each; the same source wakes for the
// earliest delayed task.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/task_runner.h"
#include "framework/wake_source.h"

namespace velmora {

class GlibTaskRunner final : public TaskRunner {
 public:
  // context: nullptr = the default main context. The constructing thread is the
  // runner's thread (the thread that runs the context's loop).
  // Must be destroyed on the runner's thread.
  explicit GlibTaskRunner(GMainContext* context = nullptr, int priority = G_PRIORITY_DEFAULT);
  ~GlibTaskRunner() override;
  GlibTaskRunner(const GlibTaskRunner&) = delete;
  GlibTaskRunner& operator=(const GlibTaskRunner&) = delete;

  bool PostTask(Task task) override;
  bool PostDelayedTask(Task task, std::chrono::milliseconds delay) override;
  bool BelongsToCurrentThread() const override;

  // Stops accepting tasks and drops the queued and delayed ones (called at shut-down).
  void Shutdown();

 private:
  void Drain();
  // Under mutex_: when the source should wake next (GLib's monotonic time; -1 = never).
  void ScheduleLocked();

  struct ContextUnref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
  };

  std::unique_ptr<GMainContext, ContextUnref> context_;  // outlives wake_'s source
  int priority_;
  std::thread::id owner_;
  std::mutex mutex_;
  std::deque<Task> queue_;
  std::multimap<int64_t, Task> delayed_;  // by due time, g_get_monotonic_time()'s clock
  bool scheduled_ = false;
  bool closed_ = false;
  WakeSource wake_;  // last: destroyed first, before the queue it drains
};

}  // namespace velmora
