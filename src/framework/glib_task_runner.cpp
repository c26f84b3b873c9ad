#include "framework/glib_task_runner.h"

#include <algorithm>
#include <utility>

namespace velmora {

GlibTaskRunner::GlibTaskRunner(GMainContext* context, int priority)
    : context_(context ? g_main_context_ref(context) : g_main_context_ref(g_main_context_default())),
      priority_(priority),
      owner_(std::this_thread::get_id()),
      wake_(
          context_.get(), priority_, [](void* self) { static_cast<GlibTaskRunner*>(self)->Drain(); }, this) {}

GlibTaskRunner::~GlibTaskRunner() { Shutdown(); }

void GlibTaskRunner::Shutdown() {
  std::deque<Task> dropped;
  std::multimap<int64_t, Task> dropped_delayed;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
    dropped_delayed.swap(delayed_);
  }
}

bool GlibTaskRunner::PostTask(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(task));
    if (scheduled_) return true;
    scheduled_ = true;
  }
  wake_.Wake();
  return true;
}

bool GlibTaskRunner::PostDelayedTask(Task task, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  const int64_t due = g_get_monotonic_time() + std::max<int64_t>(delay.count(), 0) * 1000;
  const bool earliest = delayed_.empty() || due < delayed_.begin()->first;
  delayed_.emplace(due, std::move(task));  // after those of the same due time
  if (earliest) ScheduleLocked();
  return true;
}

void GlibTaskRunner::ScheduleLocked() {
  // While tasks wait to run at once the source is already due; Drain looks again.
  if (!scheduled_ && !delayed_.empty()) wake_.WakeAt(delayed_.begin()->first);
}

bool GlibTaskRunner::BelongsToCurrentThread() const { return std::this_thread::get_id() == owner_; }

void GlibTaskRunner::Drain() {
  // Runs what was queued when the source fired; tasks posted meanwhile wake it again,
  // so window events get their turn between batches.
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    scheduled_ = false;
    // Delayed tasks that came due run after those posted to run at once.
    const int64_t now = g_get_monotonic_time();
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
      batch.push_back(std::move(delayed_.begin()->second));
      delayed_.erase(delayed_.begin());
    }
    ScheduleLocked();
  }
  for (auto& task : batch) {
    if (task) task();
  }
}

}  // namespace velmora
