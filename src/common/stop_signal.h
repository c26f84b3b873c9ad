// A stop request from whoever cancels a piece of work to the code doing it. Work that
// runs in steps polls Stopped() between them; work blocked in a call that only another
// thread can end (a database statement) registers a hook that Stop() runs once.
// Shared (std::shared_ptr) between the canceller and the work; thread-safe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora {

class StopSignal {
 public:
  // Removes its hook on destruction; waits while that hook is running, so what the
  // hook uses may be destroyed right after.
  class Registration {
   public:
    Registration() = default;
    Registration(std::shared_ptr<StopSignal> signal, uint64_t id) : signal_(std::move(signal)), id_(id) {}
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { Reset(); }
    void Reset();

   private:
    std::shared_ptr<StopSignal> signal_;
    uint64_t id_ = 0;
  };

  bool Stopped() const noexcept { return stopped_.load(std::memory_order_acquire); }

  // Sets the flag, then runs every registered hook once on the calling thread. Hooks
  // must not block: one that may (a network call) starts a thread of its own.
  void Stop();

  // Registers hook; when already stopped it runs at once, here. The signal must be
  // owned by a shared_ptr.
  [[nodiscard]] static Registration OnStop(const std::shared_ptr<StopSignal>& signal,
                                           std::function<void()> hook);

 private:
  void Remove(uint64_t id);

  std::atomic<bool> stopped_{false};
  std::mutex lock_;
  std::map<uint64_t, std::function<void()>> hooks_;
  uint64_t next_id_ = 0;
  uint64_t running_ = 0;            // the hook Stop() is running now, 0 = none
  std::thread::id running_thread_;  // and the thread running it
  std::condition_variable done_;
};

using StopSignalPtr = std::shared_ptr<StopSignal>;

// True when signal is set and stopped (a null signal never stops).
inline bool StopRequested(const StopSignalPtr& signal) { return signal && signal->Stopped(); }

}  // namespace velmora
