#include "framework/task_runner.h"

#include <mutex>
#include <utility>

namespace velmora {
namespace {

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<TaskRunner>& Slot(ThreadId id) {
  static std::shared_ptr<TaskRunner> ui;
  static std::shared_ptr<TaskRunner> renderer;
  return id == ThreadId::kUI ? ui : renderer;
}

}  // namespace

void SetTaskRunner(ThreadId id, std::shared_ptr<TaskRunner> runner) {
  std::shared_ptr<TaskRunner> old;
  {
    std::lock_guard lock(RegistryMutex());
    old = std::exchange(Slot(id), std::move(runner));
  }
  // The old runner is released outside the lock: its destructor may drop tasks.
}

std::shared_ptr<TaskRunner> GetTaskRunner(ThreadId id) {
  std::lock_guard lock(RegistryMutex());
  return Slot(id);
}

bool PostTask(ThreadId id, Task task) {
  auto runner = GetTaskRunner(id);
  return runner && runner->PostTask(std::move(task));
}

bool CurrentlyOn(ThreadId id) {
  auto runner = GetTaskRunner(id);
  return runner && runner->BelongsToCurrentThread();
}

}  // namespace velmora
