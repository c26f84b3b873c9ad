#include "framework/glib_task_runner.h"

#include <utility>

namespace velmora {

GlibTaskRunner::GlibTaskRunner(GMainContext* context, int priority)
    : context_(context ? g_main_context_ref(context) : g_main_context_ref(g_main_context_default())),
      priority_(priority),
      owner_(std::this_thread::get_id()),
      wake_(context_.get(), priority_, [](void* self) { static_cast<GlibTaskRunner*>(self)->Drain(); }, this) {}

GlibTaskRunner::~GlibTaskRunner() {
  Shutdown();
}

void GlibTaskRunner::Shutdown() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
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

bool GlibTaskRunner::BelongsToCurrentThread() const {
  return std::this_thread::get_id() == owner_;
}

void GlibTaskRunner::Drain() {
  // Runs what was queued when the source fired; tasks posted meanwhile wake it again,
  // so window events get their turn between batches.
  std::deque<Task> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    scheduled_ = false;
  }
  for (auto& task : batch) {
    if (task) task();
  }
}

}  // namespace velmora
