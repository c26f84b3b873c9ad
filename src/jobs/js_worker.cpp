#include "jobs/js_worker.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "jobs/js_handler_base.h"

namespace velmora {
namespace {

// Holds the pool's dispatch while a job is submitted and tracked, so it cannot start
// (and finish) before the worker knows it.
class PauseGuard {
 public:
  explicit PauseGuard(ThreadPool& pool) : pool_(pool) { pool_.Pause(); }
  ~PauseGuard() { pool_.Resume(); }
  PauseGuard(const PauseGuard&) = delete;
  PauseGuard& operator=(const PauseGuard&) = delete;

 private:
  ThreadPool& pool_;
};

}  // namespace

TJsWorker::TJsWorker(ThreadPool& pool) : fpool(pool) {}

TJsWorker::~TJsWorker() {
  CancelAll();
  // Jobs still tracked were written off: they must not reach this worker when they end.
  std::lock_guard lock(FJobs->lock);
  for (auto& [handle, tracked] : FJobs->jobs) tracked.job->FWorker.store(nullptr);
}

void TJsWorker::Post(std::unique_ptr<TJsJob> job) {
  if (!job) return;
  if (job->Persistent()) {
    std::fprintf(stderr, "TJsWorker::Post: %s\n", kMustBeSingleRun);
    if (job->CallBack()) job->CallBack()->Failure(kRouteFailureCode, kPersistentNotSupported);
    return;
  }
  if (job->RunsInline()) {
    // Done before Post returns, so there is nothing to track or cancel.
    if (!fpool.RunHere([&job](JobExecution& execution) { job->RunOnPool(execution); }) && job->CallBack())
      job->CallBack()->Failure(kJobRejectedCode, kJobRejectedMessage);
    return;
  }
  Submit(std::move(job), Mode::Once, std::chrono::milliseconds(0), {});
}

void TJsWorker::Post(std::unique_ptr<TJsJob> job, std::chrono::milliseconds interval) {
  if (!job) return;
  if (!job->Persistent()) {
    std::fprintf(stderr, "TJsWorker::Post: %s\n", kMustBePersistent);
    if (job->CallBack()) job->CallBack()->Failure(kRouteFailureCode, kMustBePersistent);
    return;
  }
  Submit(std::move(job), Mode::Repeat, interval, {});
}

void TJsWorker::Wait(std::unique_ptr<TJsJob> job, const std::string& signal_name) {
  if (!job) return;
  if (!job->Persistent()) {
    std::fprintf(stderr, "TJsWorker::Wait: %s\n", kMustBePersistent);
    if (job->CallBack()) job->CallBack()->Failure(kRouteFailureCode, kMustBePersistent);
    return;
  }
  Submit(std::move(job), Mode::Signal, std::chrono::milliseconds(0), signal_name);
}

void TJsWorker::Submit(std::unique_ptr<TJsJob> job, Mode mode, std::chrono::milliseconds interval,
                       const std::string& signal_name) {
  TJsJob* raw = job.get();
  const CallBackPtr callback = raw->CallBack();
  const int64_t query_id = raw->Query_id();
  const bool persistent = raw->Persistent();
  const bool main_thread = raw->RunInMainThread();
  // The pool owns the job through its proc; this reference only keeps the job alive
  // until it is tracked (or answered as rejected), whatever the pool does meanwhile.
  std::shared_ptr<TJsJob> keep(std::move(job));
  ThreadPool::Proc proc = [owned = keep](JobExecution& execution) { owned->RunOnPool(execution); };
  JobHandle handle = 0;
  {
    PauseGuard pause(fpool);
    switch (mode) {
      case Mode::Once:
        handle = fpool.Post(std::move(proc), main_thread);
        break;
      case Mode::Repeat:
        handle = fpool.PostRepeat(std::move(proc), interval, main_thread);
        break;
      case Mode::Signal:
        handle = fpool.Wait(std::move(proc), signal_name, main_thread);
        break;
    }
    if (handle != 0) {
      std::lock_guard lock(FJobs->lock);
      raw->FHandle = handle;
      raw->FWorker.store(this);
      raw->FTable = FJobs;
      FJobs->jobs[handle] = Tracked{raw, query_id, persistent};
    }
  }
  if (handle == 0 && callback) callback->Failure(kJobRejectedCode, kJobRejectedMessage);
}

void TJsWorker::Signal(const std::string& signal_name, std::shared_ptr<void> data) {
  fpool.Signal(signal_name, std::move(data));
}

void TJsWorker::AsyncQuery(int64_t query_id, CallBackPtr callback) {
  std::lock_guard lock(FCallBackMapLock);
  FCallBackMap[query_id] = std::move(callback);
}

void TJsWorker::AsyncQuerySuccess(int64_t query_id, const std::string& response) {
  std::lock_guard lock(FCallBackMapLock);
  auto it = FCallBackMap.find(query_id);
  if (it == FCallBackMap.end()) return;
  CallBackPtr callback = std::move(it->second);
  FCallBackMap.erase(it);
  if (callback) callback->Success(response);  // only posts a task
}

void TJsWorker::AsyncQueryError(int64_t query_id, int error_code, const std::string& error_message) {
  std::lock_guard lock(FCallBackMapLock);
  auto it = FCallBackMap.find(query_id);
  if (it == FCallBackMap.end()) return;
  CallBackPtr callback = std::move(it->second);
  FCallBackMap.erase(it);
  if (callback) callback->Failure(error_code, error_message);
}

bool TJsWorker::AsyncQueryStillWaiting(int64_t query_id) {
  std::lock_guard lock(FCallBackMapLock);
  return FCallBackMap.count(query_id) != 0;
}

void TJsWorker::Cancel(int64_t query_id) {
  std::vector<JobHandle> single;
  std::vector<JobHandle> persistent;
  {
    std::lock_guard lock(FJobs->lock);
    for (const auto& [handle, tracked] : FJobs->jobs) {
      if (tracked.query_id != query_id) continue;
      (tracked.persistent ? persistent : single).push_back(handle);
      fpool.Cancel(handle);  // reaches an execution in progress only
    }
  }
  if (!single.empty()) fpool.Remove(single, false);
  if (!persistent.empty()) fpool.Remove(persistent, true);
  CallBackPtr parked;
  {
    std::lock_guard lock(FCallBackMapLock);
    auto it = FCallBackMap.find(query_id);
    if (it != FCallBackMap.end()) {
      parked = std::move(it->second);
      FCallBackMap.erase(it);
    }
  }
}

void TJsWorker::CancelAll() {
  std::vector<JobHandle> all;
  {
    std::lock_guard lock(FJobs->lock);
    for (const auto& [handle, tracked] : FJobs->jobs) {
      all.push_back(handle);
      fpool.Cancel(handle);
    }
  }
  if (!all.empty()) fpool.Remove(all, true);
}

size_t TJsWorker::JobCount() const {
  std::lock_guard lock(FJobs->lock);
  return FJobs->jobs.size();
}

}  // namespace velmora
