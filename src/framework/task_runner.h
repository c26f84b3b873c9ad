// Posting work to a named thread (TID_UI in the host, TID_RENDERER in the web process).
// The implementation is pluggable: the GLib main context in the programs
// (glib_task_runner.h), a manual queue in unit tests (testing/manual_task_runner.h).
#pragma once

#include <functional>
#include <memory>

namespace velmora {

using Task = std::function<void()>;

// A thread's task queue. PostTask may be called from any thread; tasks run later, in
// posting order, on the runner's thread, never inside PostTask.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  // False when the task can no longer run (the runner is shutting down); the task is dropped.
  virtual bool PostTask(Task task) = 0;
  virtual bool BelongsToCurrentThread() const = 0;
};

enum class ThreadId { kUI, kRenderer };

// Process-wide registry of the named threads' runners (thread-safe). The program sets
// its runner once at start, before anything posts; tests set a manual one.
void SetTaskRunner(ThreadId id, std::shared_ptr<TaskRunner> runner);
std::shared_ptr<TaskRunner> GetTaskRunner(ThreadId id);

// False when no runner is registered for id or it refused the task.
bool PostTask(ThreadId id, Task task);
// False when no runner is registered for id.
bool CurrentlyOn(ThreadId id);

}  // namespace velmora
