// A TaskRunner for unit tests: tasks wait in a queue until the test runs them on the
// thread that created the runner. Posting is thread-safe. Delayed tasks wait for the
// runner's own clock, which only the test moves (AdvanceTime).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/task_runner.h"

namespace velmora::testing {

class ManualTaskRunner final : public TaskRunner {
 public:
  ManualTaskRunner() : owner_(std::this_thread::get_id()) {}

  bool PostTask(Task task) override;
  bool PostDelayedTask(Task task, std::chrono::milliseconds delay) override;
  bool BelongsToCurrentThread() const override { return std::this_thread::get_id() == owner_; }

  // Runs the tasks queued now (not those they post). Returns how many ran.
  size_t RunPending();
  // Runs until the queue is empty.
  size_t RunUntilIdle();
  // Runs tasks as they arrive until pred() holds or the timeout passes (for answers
  // that come from other threads). Returns pred(). pred() is looked at again at least
  // every millisecond, since another thread may make it hold without posting anything.
  template <class Pred>
  bool RunUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
      if (RunPending() > 0) continue;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return pred();
      std::unique_lock lock(mutex_);
      cv_.wait_until(lock, std::min(deadline, now + kPollInterval), [this] { return !queue_.empty(); });
    }
    return true;
  }
  size_t Size() const;

  // Moves the runner's clock on, queues the delayed tasks that came due (in due order)
  // and runs what is queued, as RunPending. Returns how many ran.
  size_t AdvanceTime(std::chrono::milliseconds by);
  // Delayed tasks not yet due.
  size_t DelayedCount() const;

 private:
  static constexpr std::chrono::milliseconds kPollInterval{1};

  std::thread::id owner_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  std::chrono::milliseconds now_{0};
  std::multimap<std::chrono::milliseconds, Task> delayed_;  // by due time on now_'s clock
};

// A fresh ManualTaskRunner for one test's scope, handed to what the test makes (get()).
// Going out of scope it runs what is still queued: a task may hold what posted it, and
// that the runner, which would then never be freed. Declare it before what uses it.
class ManualTaskRunnerScope {
 public:
  ManualTaskRunnerScope() = default;
  ~ManualTaskRunnerScope() { runner_->RunUntilIdle(); }
  ManualTaskRunnerScope(const ManualTaskRunnerScope&) = delete;
  ManualTaskRunnerScope& operator=(const ManualTaskRunnerScope&) = delete;
  ManualTaskRunner& operator*() const { return *runner_; }
  ManualTaskRunner* operator->() const { return runner_.get(); }
  const std::shared_ptr<ManualTaskRunner>& get() const { return runner_; }

 private:
  std::shared_ptr<ManualTaskRunner> runner_ = std::make_shared<ManualTaskRunner>();
};

}  // namespace velmora::testing
