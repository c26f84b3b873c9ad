#include "framework/testing/manual_task_runner.h"

#include <utility>

namespace velmora::testing {

bool ManualTaskRunner::PostTask(Task task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_all();
  return true;
}

bool ManualTaskRunner::PostDelayedTask(Task task, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delayed_.emplace(now_ + std::max(delay, std::chrono::milliseconds(0)), std::move(task));
  return true;
}

size_t ManualTaskRunner::AdvanceTime(std::chrono::milliseconds by) {
  {
    std::lock_guard lock(mutex_);
    now_ += by;
    while (!delayed_.empty() && delayed_.begin()->first <= now_) {
      queue_.push_back(std::move(delayed_.begin()->second));
      delayed_.erase(delayed_.begin());
    }
  }
  return RunPending();
}

size_t ManualTaskRunner::DelayedCount() const {
  std::lock_guard lock(mutex_);
  return delayed_.size();
}

size_t ManualTaskRunner::RunPending() {
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
  }
  for (auto& task : batch) task();
  return batch.size();
}

size_t ManualTaskRunner::RunUntilIdle() {
  size_t total = 0;
  while (size_t n = RunPending()) total += n;
  return total;
}

size_t ManualTaskRunner::Size() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace velmora::testing
