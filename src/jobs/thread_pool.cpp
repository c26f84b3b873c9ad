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
  Kind kind = Kind::kOnce;
  std::chrono::milliseconds interval{0};
  std::string signal;
  std::shared_ptr<TaskRunner> main_thread;  // runs there instead of on a pool thread
  std::deque<std::shared_ptr<void>> pending;  // runs to do, one payload each
  bool queued = false;     // in ready_, in timers_ or posted to its main thread
  bool executing = false;
  std::thread::id executing_thread;
  JobExecution* current = nullptr;
  std::chrono::steady_clock::time_point cancelled_at{};  // of the execution in progress
  bool cancelled = false;
  bool removed = false;
  bool finished = false;   // proc destroyed and entry forgotten
};

bool JobExecution::IsCanceled() const {
  return canceled_.load(std::memory_order_relaxed) || stop_->Stopped() ||
         (terminating_ && terminating_->load(std::memory_order_relaxed));
}

ThreadPool::ThreadPool(size_t max_threads, std::chrono::milliseconds write_off_delay)
    : max_threads_(max_threads ? max_threads : 1), write_off_delay_(write_off_delay) {}

ThreadPool::~ThreadPool() {
  Shutdown();
  alive_.reset();  // tasks still queued on the UI thread now find the pool gone
  // Written-off executions still use the pool when they return.
  for (auto& t : abandoned_) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
}

std::function<void()> ThreadPool::MainThreadTask(const EntryPtr& e) {
  // The entry holds the runner: a task holding the entry would keep a runner that never
  // runs it alive. The pool keeps the entry until the job is finished or removed.
  return [this, alive = std::weak_ptr<int>(alive_), weak = std::weak_ptr<Entry>(e)] {
    if (!alive.lock()) return;
    if (EntryPtr entry = weak.lock()) MainThreadRun(entry);
  };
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

JobHandle ThreadPool::Post(Proc proc, std::shared_ptr<TaskRunner> main_thread, JobHandle handle) {
  return Add(std::move(proc), Kind::kOnce, std::chrono::milliseconds(0), {}, std::move(main_thread), handle);
}

JobHandle ThreadPool::PostRepeat(Proc proc, std::chrono::milliseconds interval,
                                 std::shared_ptr<TaskRunner> main_thread, JobHandle handle) {
  return Add(std::move(proc), Kind::kRepeat, interval, {}, std::move(main_thread), handle);
}

JobHandle ThreadPool::Wait(Proc proc, std::string signal, std::shared_ptr<TaskRunner> main_thread,
                           JobHandle handle) {
  return Add(std::move(proc), Kind::kSignal, std::chrono::milliseconds(0), std::move(signal),
             std::move(main_thread), handle);
}

bool ThreadPool::RunHere(const Proc& proc) {
  if (terminating_.load()) return false;
  JobExecution exec(0, nullptr, &terminating_);
  try {
    proc(exec);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "ThreadPool: inline job threw: %s\n", ex.what());
  } catch (...) {
    std::fprintf(stderr, "ThreadPool: inline job threw\n");
  }
  return true;
}

JobHandle ThreadPool::Add(Proc proc, Kind kind, std::chrono::milliseconds interval, std::string signal,
                          std::shared_ptr<TaskRunner> main_thread, JobHandle handle) {
  auto e = std::make_shared<Entry>();
  e->proc = std::move(proc);
  e->kind = kind;
  e->interval = std::max(interval, std::chrono::milliseconds(0));
  e->signal = std::move(signal);
  e->main_thread = std::move(main_thread);
  if (kind == Kind::kOnce && !e->main_thread) return AddToInbox(std::move(e), handle);
  std::unique_lock lock(mutex_);
  if (terminating_.load()) {
    lock.unlock();
    return 0;  // e (and the proc) die here, outside the lock
  }
  e->handle = handle != 0 ? handle : NewHandle();
  if (!entries_.emplace(e->handle, e).second) {
    std::fprintf(stderr, "ThreadPool: handle %ld posted twice\n", static_cast<long>(e->handle));
    std::abort();
  }
  switch (kind) {
    case Kind::kOnce:
      e->pending.push_back(nullptr);
      MakeReadyLocked(e);
      break;
    case Kind::kRepeat:
      e->queued = true;
      timers_.emplace(std::chrono::steady_clock::now() + e->interval, e);
      ServeLocked();
      {
        std::lock_guard wake(wake_mutex_);
        work_cv_.notify_one();  // an idle thread waits for the new earliest time
      }
      break;
    case Kind::kSignal:
      break;
  }
  return e->handle;
}

JobHandle ThreadPool::AddToInbox(EntryPtr e, JobHandle handle) {
  e->pending.push_back(nullptr);
  e->queued = true;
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
  if (thread_on_way_) return added;  // it takes the inbox before it takes a run
  if (idle_threads_ > 0 && paused_hint_.load(std::memory_order_relaxed) == 0) {
    thread_on_way_ = true;
    // Notified after the lock is let go, so the woken thread does not wait for it. Whichever
    // thread wakes next takes the inbox (every wake-up ends the turn of the one on its way).
    wake.unlock();
    work_cv_.notify_one();
    return added;
  }
  // Every thread is busy (or none is started, or dispatch is paused): decide as a post
  // under the pool's lock does, whether to start a thread or leave the job to the next
  // thread that finishes.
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

void ThreadPool::MakeReadyLocked(const EntryPtr& e) {
  if (e->queued || e->executing || e->removed || e->pending.empty()) return;
  e->queued = true;
  if (e->main_thread) {
    PostToMainThread(e);
    return;
  }
  ready_.push_back(e);
  ServeLocked();
}

void ThreadPool::PostToMainThread(const EntryPtr& e) {
  // A runner never calls back into the pool from PostTask, so posting under the pool's
  // lock is safe.
  if (!e->main_thread->PostTask(MainThreadTask(e))) {
    std::fprintf(stderr, "ThreadPool: no UI thread to run job %ld on\n", static_cast<long>(e->handle));
    e->queued = false;
  }
}

void ThreadPool::MarkCancelledLocked(const EntryPtr& e, std::chrono::steady_clock::time_point now) {
  if (!e->executing || e->cancelled) return;
  e->cancelled = true;
  e->cancelled_at = now;
  cancelled_running_.push_back(e);
}

bool ThreadPool::WrittenOffLocked(const EntryPtr& e, std::chrono::steady_clock::time_point now) const {
  return e->executing && e->cancelled && now - e->cancelled_at >= write_off_delay_;
}

size_t ThreadPool::WrittenOffThreadsLocked(std::chrono::steady_clock::time_point now) const {
  size_t n = 0;
  for (const auto& e : cancelled_running_) n += WrittenOffLocked(e, now) ? 1 : 0;
  return n;
}

void ThreadPool::ServeLocked() {
  if (stopping_threads_) return;
  // Nothing to decide while a thread is on its way (only that thread clears the flag, under
  // mutex_), nor without runs or timers: the common case of a pool thread taking a run
  // needs no wake_mutex_.
  if (thread_on_way_ || (ready_.empty() && timers_.empty())) return;
  bool notify = false;
  bool start_for_runs = false;
  bool start_for_timers = false;
  {
    std::lock_guard wake(wake_mutex_);
    // While paused a woken thread would only go back to sleep: Resume serves the runs.
    if (paused_ == 0 && !ready_.empty() && !thread_on_way_) {
      thread_on_way_ = true;
      if (idle_threads_ > 0) {
        notify = true;
      } else {
        start_for_runs = true;
      }
    }
    // Repeating jobs run on time only while some thread waits for them.
    start_for_timers = !timers_.empty() && idle_threads_ == 0 && !thread_on_way_;
  }
  if (notify) work_cv_.notify_one();
  // Started outside wake_mutex_, which posts wait for. At the limit the next thread to
  // finish takes the runs.
  if (start_for_runs && !StartThreadLocked()) {
    std::lock_guard wake(wake_mutex_);
    thread_on_way_ = false;
  }
  if (start_for_timers) StartThreadLocked();
}

bool ThreadPool::StartThreadLocked() {
  // A thread stuck in a written-off execution is replaced, not counted.
  const size_t stuck = cancelled_running_.empty() ? 0 : WrittenOffThreadsLocked(std::chrono::steady_clock::now());
  if (threads_.size() - stuck >= max_threads_) return false;
  threads_.emplace_back([this] { ThreadMain(); });
  return true;
}

void ThreadPool::ThreadMain() {
  std::unique_lock lock(mutex_);
  bool woken = true;  // just started, or back from waiting
  while (!stopping_threads_) {
    // Whichever thread comes first ends the turn of the one on its way: at worst another
    // is woken early, never none while runs wait.
    TakeInboxLocked(woken);
    woken = false;
    const auto now = std::chrono::steady_clock::now();
    while (!timers_.empty() && timers_.begin()->first <= now) {
      EntryPtr e = timers_.begin()->second;
      timers_.erase(timers_.begin());
      e->queued = false;
      if (e->removed) continue;
      e->pending.push_back(nullptr);
      MakeReadyLocked(e);
    }
    if (paused_ == 0 && !ready_.empty()) {
      EntryPtr e = std::move(ready_.front());
      ready_.pop_front();
      ServeLocked();  // the runs behind this one get the next thread
      RunOne(e, lock);
      continue;
    }
    const bool timed = !timers_.empty();
    const auto due = timed ? timers_.begin()->first : std::chrono::steady_clock::time_point();
    std::unique_lock wake(wake_mutex_);
    if (!inbox_.empty()) continue;  // posted since it was taken
    ++idle_threads_;
    // Posts and wake-ups take wake_mutex_, held from the checks above until the wait: none
    // is missed.
    lock.unlock();
    if (timed) {
      work_cv_.wait_until(wake, due);
    } else {
      work_cv_.wait(wake);
    }
    --idle_threads_;
    wake.unlock();
    lock.lock();
    woken = true;
  }
}

void ThreadPool::MainThreadRun(const EntryPtr& e) {
  std::unique_lock lock(mutex_);
  if (e->finished || e->removed) return;
  if (paused_ > 0) {
    lock.unlock();
    if (!e->main_thread->PostTask(MainThreadTask(e))) {
      lock.lock();
      e->queued = false;
    }
    return;
  }
  RunOne(e, lock);
}

void ThreadPool::RunOne(const EntryPtr& e, std::unique_lock<std::mutex>& lock) {
  e->queued = false;
  if (e->removed || e->finished || e->pending.empty()) return;
  JobExecution exec(e->handle, std::move(e->pending.front()), &terminating_);
  e->pending.pop_front();
  e->executing = true;
  e->executing_thread = std::this_thread::get_id();
  e->current = &exec;
  lock.unlock();
  try {
    e->proc(exec);
  } catch (const std::exception& ex) {
    // A job answers its own expected errors; anything escaping is dropped here.
    std::fprintf(stderr, "ThreadPool: job %ld threw: %s\n", static_cast<long>(e->handle), ex.what());
  } catch (...) {
    std::fprintf(stderr, "ThreadPool: job %ld threw\n", static_cast<long>(e->handle));
  }
  exec.data_.reset();  // the payload's disposal runs outside the lock
  // A run-once job is done: while it executes nobody else touches its proc, so it is
  // destroyed here, outside the lock, and finishing takes the lock once.
  if (e->kind == Kind::kOnce) e->proc = nullptr;
  lock.lock();
  e->current = nullptr;
  e->executing = false;
  e->executing_thread = std::thread::id();
  if (e->cancelled) {
    e->cancelled = false;
    cancelled_running_.erase(std::find(cancelled_running_.begin(), cancelled_running_.end(), e));
  }
  if (e->removed || e->kind == Kind::kOnce) {
    e->removed = true;
    FinishLocked(e, lock);
  } else if (e->kind == Kind::kRepeat) {
    e->queued = true;
    timers_.emplace(std::chrono::steady_clock::now() + e->interval, e);
  } else {
    MakeReadyLocked(e);
  }
  done_cv_.notify_all();
}

void ThreadPool::FinishLocked(const EntryPtr& e, std::unique_lock<std::mutex>& lock) {
  if (e->finished) return;
  if (e->proc || !e->pending.empty()) {
    Proc proc = std::move(e->proc);
    e->proc = nullptr;
    std::deque<std::shared_ptr<void>> payloads;
    payloads.swap(e->pending);
    lock.unlock();
    // The proc owns the job: its destruction may call back into whoever tracks it.
    proc = nullptr;
    payloads.clear();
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
    if (e->queued) {
      auto r = std::find(ready_.begin(), ready_.end(), e);
      if (r != ready_.end()) ready_.erase(r);
      for (auto t = timers_.begin(); t != timers_.end(); ++t) {
        if (t->second == e) {
          timers_.erase(t);
          break;
        }
      }
      e->queued = false;  // a task already posted to the UI thread finds it removed
    }
    if (!e->executing) FinishLocked(e, lock);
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
      if (e->finished || (e->executing && e->executing_thread == self) || WrittenOffLocked(e, now)) continue;
      done = false;
      if (e->executing && e->cancelled) until = std::min(until, e->cancelled_at + write_off_delay_);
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

void ThreadPool::Pause() {
  std::lock_guard lock(mutex_);
  paused_hint_.store(++paused_, std::memory_order_relaxed);
}

void ThreadPool::Resume() {
  std::lock_guard lock(mutex_);
  if (paused_ > 0) --paused_;
  paused_hint_.store(paused_, std::memory_order_relaxed);
  if (paused_ == 0) {
    TakeInboxLocked(false);
    ServeLocked();
  }
}

size_t ThreadPool::Shutdown() {
  std::vector<std::thread> threads;
  std::vector<std::thread::id> stuck;
  size_t written_off = 0;
  {
    std::unique_lock lock(mutex_);
    terminating_.store(true);
    TakeInboxLocked(false);
    std::vector<EntryPtr> all;
    for (const auto& [h, e] : entries_) all.push_back(e);
    ready_.clear();
    timers_.clear();
    std::vector<StopSignalPtr> running;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& e : all) {
      e->removed = true;
      e->queued = false;
      if (e->current) {
        running.push_back(e->current->Stop());
        MarkCancelledLocked(e, now);
      }
      if (!e->executing) FinishLocked(e, lock);
    }
    // Interrupts what the running executions wait for (a statement, a transfer).
    lock.unlock();
    for (const auto& stop : running) stop->Stop();
    running.clear();
    lock.lock();
    WaitForLocked(all, lock);
    stopping_threads_ = true;
    const auto later = std::chrono::steady_clock::now();
    for (const auto& e : all) {
      if (!WrittenOffLocked(e, later)) continue;
      ++written_off;
      stuck.push_back(e->executing_thread);
    }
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
  return written_off;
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

size_t ThreadPool::Signal(const std::string& name, std::shared_ptr<void> data) {
  std::lock_guard lock(mutex_);
  if (terminating_.load()) return 0;
  size_t woken = 0;
  for (const auto& [h, e] : entries_) {
    if (e->kind != Kind::kSignal || e->removed || e->signal != name) continue;
    e->pending.push_back(data);
    MakeReadyLocked(e);
    ++woken;
  }
  return woken;
}

}  // namespace velmora
