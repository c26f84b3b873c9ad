#include "common/stop_signal.h"

#include <utility>
#include <vector>

namespace velmora {

StopSignal::Registration::Registration(Registration&& other) noexcept
    : signal_(std::move(other.signal_)), id_(std::exchange(other.id_, 0)) {}

StopSignal::Registration& StopSignal::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    Reset();
    signal_ = std::move(other.signal_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void StopSignal::Registration::Reset() {
  if (signal_ && id_ != 0) signal_->Remove(id_);
  signal_.reset();
  id_ = 0;
}

void StopSignal::Stop() {
  std::unique_lock lock(lock_);
  if (stopped_.exchange(true, std::memory_order_acq_rel)) return;
  // Each hook runs outside the lock; one removed meanwhile is skipped.
  std::vector<uint64_t> ids;
  for (const auto& [id, hook] : hooks_) ids.push_back(id);
  for (uint64_t id : ids) {
    auto it = hooks_.find(id);
    if (it == hooks_.end()) continue;
    std::function<void()> hook = std::move(it->second);
    hooks_.erase(it);
    running_ = id;
    running_thread_ = std::this_thread::get_id();
    lock.unlock();
    hook();
    lock.lock();
    running_ = 0;
    done_.notify_all();
  }
}

StopSignal::Registration StopSignal::OnStop(const std::shared_ptr<StopSignal>& signal,
                                            std::function<void()> hook) {
  if (!signal) return {};
  {
    std::lock_guard lock(signal->lock_);
    if (!signal->Stopped()) {
      const uint64_t id = ++signal->next_id_;
      signal->hooks_.emplace(id, std::move(hook));
      return Registration(signal, id);
    }
  }
  hook();
  return {};
}

void StopSignal::Remove(uint64_t id) {
  std::unique_lock lock(lock_);
  hooks_.erase(id);
  if (running_ == id && running_thread_ == std::this_thread::get_id()) return;  // removed from inside a hook
  done_.wait(lock, [&] { return running_ != id; });
}

}  // namespace velmora
