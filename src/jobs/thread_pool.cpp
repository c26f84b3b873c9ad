#include "jobs/thread_pool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

namespace velmora {

struct ThreadPool::Entry {
  JobHandle handle = 0;
  Proc proc;
  JobExecution* current = nullptr;  // while it executes, on executing_thread
  std::thread::id executing_thread;
  std::chrono::steady_clock::time_point cancelled_at{};  // of the execution in progress
  bool cancelled = false;
  bool removed = false;
  bool finished = false;  // proc destroyed and entry forgotten
};

namespace {

// A job answers its own expected errors; anything escaping is dropped here.
void RunAbsorbing(const ThreadPool::Proc& proc, JobExecution& execution) {
  try {
    proc(execution);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "ThreadPool: job %ld threw: %s\n", static_cast<long>(execution.Handle()), ex.what());
  } catch (...) {
    std::fprintf(stderr, "ThreadPool: job %ld threw\n", static_cast<long>(execution.Handle()));
  }
}

}  // namespace

bool JobExecution::IsCanceled() const {
  return canceled_.load(std::memory_order_relaxed) || stop_->Stopped() ||
         (terminating_ && terminating_->load(std::memory_order_relaxed));
}

ThreadPool::ThreadPool(size_t max_threads, std::chrono::milliseconds write_off_delay)
    : max_threads_(max_threads ? max_threads : 1), write_off_delay_(write_off_delay) {}

ThreadPool::~ThreadPool() {
  Shutdown();
  // Written-off executions still use the pool when they return.
  for (auto& t : abandoned_) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
}

ThreadPool& ThreadPool::Shared() {
  // Never destroyed, only shut down when the process ends: a written-off execution may
  // still return into it while the process exits.
  static ThreadPool* const kPool = new ThreadPool();
  static const struct ShutdownAtExit {
    ~ShutdownAtExit() { kPool->Shutdown(); }
  } kShutdownAtExit;
  return *kPool;
}

bool ThreadPool::RunHere(const Proc& proc) {
  if (terminating_.load()) return false;
  JobExecution exec(0, &terminating_);
  RunAbsorbing(proc, exec);
  return true;
}

JobHandle ThreadPool::Post(Proc proc, JobHandle handle) {
  auto e = std::make_shared<Entry>();
  e->proc = std::move(proc);
  std::unique_lock wake(wake_mutex_);
  // Shutdown raises terminating_ before it empties the inbox under wake_mutex_: a job
  // that got in is dropped by it, a later one sees the flag here.
  if (terminating_.load()) {
    wake.unlock();
    return 0;  // e (and the proc) die here, outside the locks
  }
  e->handle = handle != 0 ? handle : NewHandle();
  const JobHandle added = e->handle;
  inbox_.push_back(std::move(e));
  inbox_filled_.store(true, std::memory_order_relaxed);
  if (thread_on_way_) return added;  // it takes the inbox before it takes a job
  if (idle_threads_ > 0) {
    thread_on_way_ = true;
    // Notified after the lock is let go, so the woken thread does not wait for it. Whichever
    // thread wakes next takes the inbox (every wake-up ends the turn of the one on its way).
    wake.unlock();
    work_cv_.notify_one();
    return added;
  }
  // Every thread is busy (or none is started): decide under the pool's lock whether to
  // start a thread or leave the job to the next thread that finishes.
  wake.unlock();
  std::lock_guard lock(mutex_);
  TakeInboxLocked(false);
  ServeLocked();
  return added;
}

void ThreadPool::TakeInboxLocked(bool ends_turn) {
  if (!ends_turn && !inbox_filled_.load(std::memory_order_relaxed)) return;
  std::vector<EntryPtr> arrived;
  {
    std::lock_guard wake(wake_mutex_);
    if (ends_turn) thread_on_way_ = false;
    arrived.swap(inbox_);
    inbox_filled_.store(false, std::memory_order_relaxed);
  }
  for (EntryPtr& e : arrived) {
    if (!entries_.emplace(e->handle, e).second) {
      std::fprintf(stderr, "ThreadPool: handle %ld posted twice\n", static_cast<long>(e->handle));
      std::abort();
    }
    ready_.push_back(std::move(e));
  }
}

void ThreadPool::MarkCancelledLocked(const EntryPtr& e, std::chrono::steady_clock::time_point now) {
  if (!e->current || e->cancelled) return;
  e->cancelled = true;
  e->cancelled_at = now;
  cancelled_running_.push_back(e);
}

bool ThreadPool::WrittenOffLocked(const EntryPtr& e, std::chrono::steady_clock::time_point now) const {
  return e->current && e->cancelled && now - e->cancelled_at >= write_off_delay_;
}

void ThreadPool::ServeLocked() {
  // Nothing to decide while a thread is on its way (only that thread clears the flag, under
  // mutex_), nor without jobs: the common case of a pool thread taking a job needs no
  // wake_mutex_.
  if (stopping_threads_ || thread_on_way_ || ready_.empty()) return;
  bool notify = false;
  {
    std::lock_guard wake(wake_mutex_);
    if (thread_on_way_) return;
    thread_on_way_ = true;
    notify = idle_threads_ > 0;
  }
  if (notify) {
    work_cv_.notify_one();
    return;
  }
  // Started outside wake_mutex_, which posts wait for. At the limit the next thread to
  // finish takes the jobs.
  if (!StartThreadLocked()) {
    std::lock_guard wake(wake_mutex_);
    thread_on_way_ = false;
  }
}

bool ThreadPool::StartThreadLocked() {
  // A thread stuck in a written-off execution is replaced, not counted.
  const auto now = std::chrono::steady_clock::now();
  const auto stuck = std::count_if(cancelled_running_.begin(), cancelled_running_.end(),
                                   [&](const EntryPtr& e) { return WrittenOffLocked(e, now); });
  if (threads_.size() - static_cast<size_t>(stuck) >= max_threads_) return false;
  threads_.emplace_back([this] { ThreadMain(); });
  return true;
}

void ThreadPool::ThreadMain() {
  std::unique_lock lock(mutex_);
  bool woken = true;  // just started, or back from waiting
  while (!stopping_threads_) {
    // Whichever thread comes first ends the turn of the one on its way: at worst another
    // is woken early, never none while jobs wait.
    TakeInboxLocked(woken);
    woken = false;
    if (!ready_.empty()) {
      EntryPtr e = std::move(ready_.front());
      ready_.pop_front();
      ServeLocked();  // the jobs behind this one get the next thread
      RunOne(e, lock);
      continue;
    }
    std::unique_lock wake(wake_mutex_);
    if (!inbox_.empty()) continue;  // posted since it was taken
    ++idle_threads_;
    // Posts and wake-ups take wake_mutex_, held from the checks above until the wait: none
    // is missed.
    lock.unlock();
    work_cv_.wait(wake);
    --idle_threads_;
    wake.unlock();
    lock.lock();
    woken = true;
  }
}

void ThreadPool::RunOne(const EntryPtr& e, std::unique_lock<std::mutex>& lock) {
  if (e->removed || e->finished) return;
  JobExecution exec(e->handle, &terminating_);
  e->executing_thread = std::this_thread::get_id();
  e->current = &exec;
  lock.unlock();
  RunAbsorbing(e->proc, exec);
  // While it executes nobody else touches its proc, so it is destroyed here, outside
  // the lock, and finishing takes the lock once.
  e->proc = nullptr;
  lock.lock();
  e->current = nullptr;
  e->executing_thread = std::thread::id();
  if (e->cancelled) {
    e->cancelled = false;
    cancelled_running_.erase(std::find(cancelled_running_.begin(), cancelled_running_.end(), e));
  }
  e->removed = true;
  FinishLocked(e, lock);
}

void ThreadPool::FinishLocked(const EntryPtr& e, std::unique_lock<std::mutex>& lock) {
  if (e->finished) return;
  if (e->proc) {
    Proc proc = std::move(e->proc);
    e->proc = nullptr;
    lock.unlock();
    // The proc owns the job: its destruction may call back into whoever tracks it.
    proc = nullptr;
    lock.lock();
  }
  e->finished = true;
  entries_.erase(e->handle);
  done_cv_.notify_all();
}

void ThreadPool::Cancel(JobHandle handle) {
  StopSignalPtr stop;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(handle);
    if (it == entries_.end() || !it->second->current) return;
    it->second->current->SetCanceled(true);
    MarkCancelledLocked(it->second, std::chrono::steady_clock::now());
    stop = it->second->current->Stop();
  }
  stop->Stop();  // its hooks run outside the pool's lock
}

void ThreadPool::Remove(const std::vector<JobHandle>& handles, bool wait) {
  std::unique_lock lock(mutex_);
  TakeInboxLocked(false);
  std::vector<EntryPtr> found;
  for (JobHandle h : handles) {
    auto it = entries_.find(h);
    if (it != entries_.end()) found.push_back(it->second);
  }
  for (const auto& e : found) {
    if (e->removed) continue;
    e->removed = true;
    if (e->current) continue;  // finishes when it returns
    if (auto r = std::find(ready_.begin(), ready_.end(), e); r != ready_.end()) ready_.erase(r);
    FinishLocked(e, lock);
  }
  if (!wait) return;
  WaitForLocked(found, lock);
}

void ThreadPool::WaitForLocked(const std::vector<EntryPtr>& found, std::unique_lock<std::mutex>& lock) {
  const auto self = std::this_thread::get_id();
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    bool done = true;
    auto until = std::chrono::steady_clock::time_point::max();
    for (const auto& e : found) {
      if (e->finished || (e->current && e->executing_thread == self) || WrittenOffLocked(e, now)) continue;
      done = false;
      if (e->current && e->cancelled) until = std::min(until, e->cancelled_at + write_off_delay_);
    }
    if (done) {
      ServeLocked();  // in place of threads just written off
      return;
    }
    if (until == std::chrono::steady_clock::time_point::max()) {
      done_cv_.wait(lock);
    } else {
      done_cv_.wait_until(lock, until);
    }
  }
}

size_t ThreadPool::Shutdown() {
  std::vector<JobHandle> all;
  {
    std::lock_guard lock(mutex_);
    terminating_.store(true);
    TakeInboxLocked(false);
    for (const auto& [h, e] : entries_) all.push_back(h);
  }
  Remove(all, false);                 // queued jobs are dropped at once,
  for (JobHandle h : all) Cancel(h);  // running ones are stopped (a statement, a transfer)
  Remove(all, true);                  // and waited for, each at most until it is written off
  std::vector<std::thread> threads;
  std::vector<std::thread::id> stuck;
  {
    std::lock_guard lock(mutex_);
    stopping_threads_ = true;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& e : cancelled_running_)
      if (WrittenOffLocked(e, now)) stuck.push_back(e->executing_thread);
    threads.swap(threads_);
  }
  {
    std::lock_guard wake(wake_mutex_);
    work_cv_.notify_all();
  }
  std::vector<std::thread> abandoned;
  for (auto& t : threads) {
    if (std::find(stuck.begin(), stuck.end(), t.get_id()) != stuck.end()) {
      abandoned.push_back(std::move(t));  // joined by the destructor, if ever
    } else if (t.get_id() == std::this_thread::get_id()) {
      t.detach();  // shut down from one of its own jobs
    } else {
      t.join();
    }
  }
  std::lock_guard lock(mutex_);
  for (auto& t : abandoned) abandoned_.push_back(std::move(t));
  return stuck.size();
}

size_t ThreadPool::JobCount() const {
  std::lock_guard lock(mutex_);
  std::lock_guard wake(wake_mutex_);
  return entries_.size() + inbox_.size();
}

size_t ThreadPool::ThreadCount() const {
  std::lock_guard lock(mutex_);
  return threads_.size() + abandoned_.size();
}

}  // namespace velmora
