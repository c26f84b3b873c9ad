// The process-wide thread pool the query jobs run on: run-once jobs on pool threads, a
// cancelled flag and a stop signal per execution, removal with or without waiting,
// refusal while shutting down. Work for the UI thread goes to its task runner, not here.
// The pool owns each job's procedure (and what it captures) and destroys it, outside
// its own lock, when the job is done or removed; Remove(handle, true) returns only after
// that destruction.
// An execution still running WriteOffDelay() after it was cancelled is written off (a
// statement on a frozen server that not even a cancel reaches): nobody waits for it any
// more (Remove, Shutdown), and its thread no longer counts against the thread limit, so
// the pool starts another. Its proc is destroyed whenever it returns.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/stop_signal.h"

namespace velmora {

using JobHandle = intptr_t;  // 0 = refused / none

// The pool's record of one execution, handed to the procedure while it runs.
class JobExecution {
 public:
  // True when the execution was flagged cancelled, or the pool is shutting down.
  bool IsCanceled() const;
  void SetCanceled(bool canceled) { canceled_.store(canceled, std::memory_order_relaxed); }
  // Stopped when the pool cancels the execution (Cancel, Shutdown): the work polls it or
  // registers a hook to interrupt a blocking call.
  const StopSignalPtr& Stop() const { return stop_; }
  JobHandle Handle() const { return handle_; }

 private:
  friend class ThreadPool;
  JobExecution(JobHandle handle, const std::atomic<bool>* terminating)
      : handle_(handle), terminating_(terminating) {}
  JobHandle handle_;
  const std::atomic<bool>* terminating_;
  std::atomic<bool> canceled_{false};
  StopSignalPtr stop_ = std::make_shared<StopSignal>();
};

class ThreadPool {
 public:
  using Proc = std::function<void(JobExecution&)>;

  // max_threads: upper bound of pool threads (started on demand, kept until Shutdown).
  explicit ThreadPool(size_t max_threads = 32,
                      std::chrono::milliseconds write_off_delay = std::chrono::seconds(2));
  // Shutdown(), then waits for written-off executions to return: destroy a pool only
  // when they can (the shared pool is never destroyed).
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The pool the host's job workers share.
  static ThreadPool& Shared();

  // Runs proc once on a pool thread. Returns the job's handle, or 0 when refused
  // (shutting down); a refused proc is destroyed before returning. handle: one from
  // NewHandle(), so the caller could record the job under it before it can run; 0 =
  // the pool picks one.
  JobHandle Post(Proc proc, JobHandle handle = 0);
  // A handle no job has yet, for Post (thread-safe, never 0).
  JobHandle NewHandle() { return next_handle_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Runs proc once, now, on the calling thread, with an execution record of its own
  // (flagged cancelled only while the pool shuts down); an exception is absorbed as for
  // pooled runs. False when refused (shutting down): proc did not run.
  bool RunHere(const Proc& proc);

  // Flags the execution of handle now in progress as cancelled and stops its signal.
  void Cancel(JobHandle handle);
  // Removes jobs: queued ones are dropped; an execution in progress runs on. With wait,
  // returns after every execution has finished and the procs are destroyed (except an
  // execution of the calling thread itself, which cannot be waited for, and executions
  // written off meanwhile).
  void Remove(const std::vector<JobHandle>& handles, bool wait);
  void Remove(JobHandle handle, bool wait) { Remove(std::vector<JobHandle>{handle}, wait); }

  // Refuses new jobs, cancels running executions (their stop signals too), drops
  // queued jobs, waits for running executions (at most WriteOffDelay for each) and stops
  // the threads. Idempotent. Returns how many executions were written off.
  size_t Shutdown();
  bool IsTerminating() const { return terminating_.load(); }

  // Jobs known to the pool (queued or executing).
  size_t JobCount() const;
  // Threads started and not ended, written-off ones included.
  size_t ThreadCount() const;
  std::chrono::milliseconds WriteOffDelay() const { return write_off_delay_; }

 private:
  struct Entry;
  using EntryPtr = std::shared_ptr<Entry>;

  // Moves the inbox's jobs into entries_ and ready_; with ends_turn, also ends the turn
  // of the thread on its way (the caller is that thread, taking what it was woken for).
  void TakeInboxLocked(bool ends_turn);
  void ThreadMain();
  void RunOne(const EntryPtr& e, std::unique_lock<std::mutex>& lock);
  void FinishLocked(const EntryPtr& e, std::unique_lock<std::mutex>& lock);
  // Gets a thread on its way to the ready jobs (one at a time).
  void ServeLocked();
  bool StartThreadLocked();
  void MarkCancelledLocked(const EntryPtr& e, std::chrono::steady_clock::time_point now);
  bool WrittenOffLocked(const EntryPtr& e, std::chrono::steady_clock::time_point now) const;
  // Waits until each of found is finished, running on this thread, or written off.
  void WaitForLocked(const std::vector<EntryPtr>& found, std::unique_lock<std::mutex>& lock);

  const size_t max_threads_;
  const std::chrono::milliseconds write_off_delay_;
  // Lock order: mutex_, then wake_mutex_. The one who posts takes only wake_mutex_,
  // held for a few instructions, so posting never waits while pool threads take turns
  // at mutex_.
  mutable std::mutex mutex_;
  mutable std::mutex wake_mutex_;
  std::condition_variable work_cv_;  // idle pool threads wait for work, on wake_mutex_
  std::condition_variable done_cv_;  // Remove(wait) and Shutdown wait for executions
  std::atomic<bool> terminating_{false};
  bool stopping_threads_ = false;
  std::atomic<JobHandle> next_handle_{0};
  std::unordered_map<JobHandle, EntryPtr> entries_;
  std::deque<EntryPtr> ready_;  // FIFO
  std::vector<std::thread> threads_;
  std::vector<std::thread> abandoned_;       // threads of written-off executions, after Shutdown
  std::vector<EntryPtr> cancelled_running_;  // executing entries flagged cancelled
  // Under wake_mutex_: jobs posted and not yet taken into entries_ and ready_ (the UI
  // thread posts them by the thousand, without the pool's lock).
  std::vector<EntryPtr> inbox_;
  std::atomic<bool> inbox_filled_{false};  // a hint: a loop skips the empty inbox's lock
  // Under wake_mutex_.
  size_t idle_threads_ = 0;
  // A thread was woken (or started) for the ready jobs and has not yet taken one: no
  // other is woken meanwhile. The thread that takes a job passes the turn on while jobs
  // are left, so a burst of short jobs is served by the threads already awake instead of
  // waking one each, and a long job never holds back the jobs queued behind it while a
  // thread is idle. The thread on its way also takes the inbox. Changed only under
  // wake_mutex_, and cleared only with mutex_ held too: a thread holding mutex_ may read
  // it without wake_mutex_.
  std::atomic<bool> thread_on_way_{false};
};

}  // namespace velmora
