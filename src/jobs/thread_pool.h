// The process-wide thread pool the query jobs run on: run-once, repeating and
// signal-waiting jobs, on pool threads or on a thread of a task runner the poster
// names (the host's UI thread); a cancelled flag per
// execution; removal with or without waiting; a pause of dispatch; refusal while
// shutting down.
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
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/stop_signal.h"
#include "framework/task_runner.h"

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
  // The signal payload for a signal-woken execution; null otherwise.
  const std::shared_ptr<void>& Data() const { return data_; }
  JobHandle Handle() const { return handle_; }

 private:
  friend class ThreadPool;
  JobExecution(JobHandle handle, std::shared_ptr<void> data, const std::atomic<bool>* terminating)
      : handle_(handle), data_(std::move(data)), terminating_(terminating) {}
  JobHandle handle_;
  std::shared_ptr<void> data_;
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

  // Each returns the job's handle, or 0 when refused (shutting down); a refused proc is
  // destroyed before returning. main_thread: when given, the job runs as a task of that
  // runner instead of on a pool thread. handle: one from NewHandle(), so the caller
  // could record the job under it before it can run; 0 = the pool picks one.
  JobHandle Post(Proc proc, std::shared_ptr<TaskRunner> main_thread = nullptr, JobHandle handle = 0);
  JobHandle PostRepeat(Proc proc, std::chrono::milliseconds interval,
                       std::shared_ptr<TaskRunner> main_thread = nullptr, JobHandle handle = 0);
  JobHandle Wait(Proc proc, std::string signal, std::shared_ptr<TaskRunner> main_thread = nullptr,
                 JobHandle handle = 0);
  // A handle no job has yet, for one of the posts above (thread-safe, never 0).
  JobHandle NewHandle() { return next_handle_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Runs proc once, now, on the calling thread, with an execution record of its own
  // (flagged cancelled only while the pool shuts down); an exception is absorbed as for
  // pooled runs. False when refused (shutting down): proc did not run.
  bool RunHere(const Proc& proc);

  // Every job waiting for name runs once with data as its execution's Data(). The pool
  // drops its reference to data when the last of those executions has finished (the
  // payload's deleter is its disposal policy). Returns the number of jobs woken.
  size_t Signal(const std::string& name, std::shared_ptr<void> data);

  // Flags the executions of handle now in progress as cancelled.
  void Cancel(JobHandle handle);
  // Removes jobs: queued runs are dropped; an execution in progress runs on. With wait,
  // returns after every execution has finished and the procs are destroyed (except an
  // execution of the calling thread itself, which cannot be waited for, and executions
  // written off meanwhile).
  void Remove(const std::vector<JobHandle>& handles, bool wait);
  void Remove(JobHandle handle, bool wait) { Remove(std::vector<JobHandle>{handle}, wait); }

  // While paused no queued run starts. Pause/Resume nest.
  void Pause();
  void Resume();

  // Refuses new jobs, cancels running executions (their stop signals too), drops
  // queued runs, waits for running executions (at most WriteOffDelay for each) and stops
  // the threads. Idempotent. Returns how many executions were written off.
  size_t Shutdown();
  bool IsTerminating() const { return terminating_.load(); }

  // Jobs known to the pool (queued, waiting, repeating or executing).
  size_t JobCount() const;
  // Threads started and not ended, written-off ones included.
  size_t ThreadCount() const;
  std::chrono::milliseconds WriteOffDelay() const { return write_off_delay_; }

 private:
  enum class Kind { kOnce, kRepeat, kSignal };
  struct Entry;
  using EntryPtr = std::shared_ptr<Entry>;

  JobHandle Add(Proc proc, Kind kind, std::chrono::milliseconds interval, std::string signal,
                std::shared_ptr<TaskRunner> main_thread, JobHandle handle);
  // A run-once pool-thread job handed over without the pool's lock (the UI thread posts
  // these by the thousand); 0 when refused.
  JobHandle AddToInbox(EntryPtr e, JobHandle handle);
  // Moves the inbox's jobs into entries_ and ready_; with ends_turn, also ends the turn
  // of the thread on its way (the caller is that thread, taking what it was woken for).
  void TakeInboxLocked(bool ends_turn);
  void MakeReadyLocked(const EntryPtr& e);
  void ThreadMain();
  void RunOne(const EntryPtr& e, std::unique_lock<std::mutex>& lock);
  void PostToMainThread(const EntryPtr& e);
  void MainThreadRun(const EntryPtr& e);
  std::function<void()> MainThreadTask(const EntryPtr& e);
  void FinishLocked(const EntryPtr& e, std::unique_lock<std::mutex>& lock);
  // Gets a thread on its way to the ready runs (one at a time) and keeps one waiting for
  // the timers of repeating jobs.
  void ServeLocked();
  bool StartThreadLocked();
  void MarkCancelledLocked(const EntryPtr& e, std::chrono::steady_clock::time_point now);
  bool WrittenOffLocked(const EntryPtr& e, std::chrono::steady_clock::time_point now) const;
  size_t WrittenOffThreadsLocked(std::chrono::steady_clock::time_point now) const;
  // Waits until each of found is finished, running on this thread, or written off.
  void WaitForLocked(const std::vector<EntryPtr>& found, std::unique_lock<std::mutex>& lock);

  const size_t max_threads_;
  const std::chrono::milliseconds write_off_delay_;
  // Lock order: mutex_, then wake_mutex_. The one who posts a run-once job takes only
  // wake_mutex_, held for a few instructions, so posting never waits while pool threads
  // take turns at mutex_.
  mutable std::mutex mutex_;
  mutable std::mutex wake_mutex_;
  std::condition_variable work_cv_;  // idle pool threads wait for work, on wake_mutex_
  std::condition_variable done_cv_;  // Remove(wait) and Shutdown wait for executions
  std::atomic<bool> terminating_{false};
  bool stopping_threads_ = false;
  int paused_ = 0;
  std::atomic<JobHandle> next_handle_{0};
  std::unordered_map<JobHandle, EntryPtr> entries_;
  std::deque<EntryPtr> ready_;  // pool-thread runs, FIFO
  std::multimap<std::chrono::steady_clock::time_point, EntryPtr> timers_;  // repeating jobs
  std::vector<std::thread> threads_;
  std::vector<std::thread> abandoned_;  // threads of written-off executions, after Shutdown
  std::vector<EntryPtr> cancelled_running_;  // executing entries flagged cancelled
  // Under wake_mutex_: run-once jobs posted and not yet taken into entries_ and ready_.
  std::vector<EntryPtr> inbox_;
  std::atomic<bool> inbox_filled_{false};  // a hint: a loop skips the empty inbox's lock
  std::atomic<int> paused_hint_{0};         // paused_, read without mutex_ by AddToInbox
  // Under wake_mutex_.
  size_t idle_threads_ = 0;
  // A thread was woken (or started) for the ready runs and has not yet taken one: no
  // other is woken meanwhile. The thread that takes a run passes the turn on while runs
  // are left, so a burst of short jobs is served by the threads already awake instead of
  // waking one each, and a long job never holds back the runs queued behind it while a
  // thread is idle. The thread on its way also takes the inbox. Changed only under
  // wake_mutex_, and cleared only with mutex_ held too: a thread holding mutex_ may read
  // it without wake_mutex_.
  std::atomic<bool> thread_on_way_{false};
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace velmora
