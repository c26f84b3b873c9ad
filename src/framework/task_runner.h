// Posting work to a thread that runs a task queue: the UI thread in the host, the main
// thread in the web process. Whoever posts to a thread is given its runner when it is
// made. The implementation is pluggable: the GLib main context in the programs
// (glib_task_runner.h), a manual queue in unit tests (testing/manual_task_runner.h).
#pragma once

#include <chrono>
#include <functional>

namespace velmora {

using Task = std::function<void()>;

// A thread's task queue. PostTask may be called from any thread; tasks run later, in
// posting order, on the runner's thread, never inside PostTask.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  // False when the task can no longer run (the runner is shutting down); the task is dropped.
  virtual bool PostTask(Task task) = 0;
  // As PostTask, for a task that runs no sooner than delay from now (a periodic check
  // posts itself again). Delayed tasks of the same due time run in posting order.
  virtual bool PostDelayedTask(Task task, std::chrono::milliseconds delay) = 0;
  virtual bool BelongsToCurrentThread() const = 0;
};

}  // namespace velmora
