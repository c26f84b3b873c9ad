#include "jobs/job_worker.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "jobs/job_handler.h"

namespace velmora {
JobWorker::JobWorker(ThreadPool& pool, std::shared_ptr<TaskRunner> main_thread)
    : pool_(pool), main_thread_(std::move(main_thread)) {}

JobWorker::~JobWorker() {
  CancelAll();
  // Jobs still tracked were written off: they must not reach this worker when they end.
  std::lock_guard lock(jobs_->lock);
  for (auto& [handle, tracked] : jobs_->jobs) tracked.job->worker_.store(nullptr);
}

void JobWorker::Post(std::unique_ptr<QueryJob> job) {
  if (!job) return;
  if (job->Persistent()) {
    std::fprintf(stderr, "JobWorker::Post: %s\n", kMustBeSingleRun);
    if (job->CallBack()) job->CallBack()->Failure(kRouteFailureCode, kPersistentNotSupported);
    return;
  }
  if (job->RunsInline()) {
    // Done before Post returns, so there is nothing to track or cancel.
    if (!pool_.RunHere([&job](JobExecution& execution) { job->RunOnPool(execution); }) && job->CallBack())
      job->CallBack()->Failure(kJobRejectedCode, kJobRejectedMessage);
    return;
  }
  Submit(std::move(job), Mode::kOnce, {});
}

void JobWorker::Wait(std::unique_ptr<QueryJob> job, const std::string& signal_name) {
  if (!job) return;
  if (!job->Persistent()) {
    std::fprintf(stderr, "JobWorker::Wait: %s\n", kMustBePersistent);
    if (job->CallBack()) job->CallBack()->Failure(kRouteFailureCode, kMustBePersistent);
    return;
  }
  Submit(std::move(job), Mode::kSignal, signal_name);
}

void JobWorker::Submit(std::unique_ptr<QueryJob> job, Mode mode, const std::string& signal_name) {
  QueryJob* raw = job.get();
  const QueryCallbackPtr callback = raw->CallBack();
  const int64_t query_id = raw->QueryId();
  const bool persistent = raw->Persistent();
  std::shared_ptr<TaskRunner> main_thread = raw->RunInMainThread() ? main_thread_ : nullptr;
  if (raw->RunInMainThread() && !main_thread) {
    std::fprintf(stderr, "JobWorker::Post: no UI thread for job of query %lld\n", static_cast<long long>(query_id));
    if (callback) callback->Failure(kJobRejectedCode, kJobRejectedMessage);
    return;
  }
  // The pool owns the job through its proc; this reference only keeps the job alive
  // until it is posted (or answered as rejected), whatever the pool does meanwhile.
  std::shared_ptr<QueryJob> keep(std::move(job));
  ThreadPool::Proc proc = [owned = keep](JobExecution& execution) { owned->RunOnPool(execution); };
  // Tracked under its handle before it is posted: it may run (and finish) at once. A
  // refused job leaves the table when `keep` lets it go.
  JobHandle handle = pool_.NewHandle();
  {
    std::lock_guard lock(jobs_->lock);
    raw->handle_ = handle;
    raw->worker_.store(this);
    raw->table_ = jobs_;
    jobs_->jobs[handle] = Tracked{raw, query_id, persistent};
  }
  switch (mode) {
    case Mode::kOnce:
      handle = pool_.Post(std::move(proc), std::move(main_thread), handle);
      break;
    case Mode::kSignal:
      handle = pool_.Wait(std::move(proc), signal_name, std::move(main_thread), handle);
      break;
  }
  if (handle == 0 && callback) callback->Failure(kJobRejectedCode, kJobRejectedMessage);
}

void JobWorker::Signal(const std::string& signal_name, std::shared_ptr<void> data) {
  pool_.Signal(signal_name, std::move(data));
}

void JobWorker::AsyncQuery(int64_t query_id, QueryCallbackPtr callback) {
  std::lock_guard lock(callback_map_lock_);
  callback_map_[query_id] = std::move(callback);
}

void JobWorker::AsyncQuerySuccess(int64_t query_id, const std::string& response) {
  std::lock_guard lock(callback_map_lock_);
  auto it = callback_map_.find(query_id);
  if (it == callback_map_.end()) return;
  QueryCallbackPtr callback = std::move(it->second);
  callback_map_.erase(it);
  if (callback) callback->Success(response);  // only posts a task
}

void JobWorker::AsyncQueryError(int64_t query_id, int error_code, const std::string& error_message) {
  std::lock_guard lock(callback_map_lock_);
  auto it = callback_map_.find(query_id);
  if (it == callback_map_.end()) return;
  QueryCallbackPtr callback = std::move(it->second);
  callback_map_.erase(it);
  if (callback) callback->Failure(error_code, error_message);
}

bool JobWorker::AsyncQueryStillWaiting(int64_t query_id) {
  std::lock_guard lock(callback_map_lock_);
  return callback_map_.count(query_id) != 0;
}

void JobWorker::Cancel(int64_t query_id) {
  std::vector<JobHandle> single;
  std::vector<JobHandle> persistent;
  {
    std::lock_guard lock(jobs_->lock);
    for (const auto& [handle, tracked] : jobs_->jobs) {
      if (tracked.query_id != query_id) continue;
      (tracked.persistent ? persistent : single).push_back(handle);
      pool_.Cancel(handle);  // reaches an execution in progress only
    }
  }
  if (!single.empty()) pool_.Remove(single, false);
  if (!persistent.empty()) pool_.Remove(persistent, true);
  QueryCallbackPtr parked;
  {
    std::lock_guard lock(callback_map_lock_);
    auto it = callback_map_.find(query_id);
    if (it != callback_map_.end()) {
      parked = std::move(it->second);
      callback_map_.erase(it);
    }
  }
}

void JobWorker::CancelAll() {
  std::vector<JobHandle> all;
  {
    std::lock_guard lock(jobs_->lock);
    for (const auto& [handle, tracked] : jobs_->jobs) {
      all.push_back(handle);
      pool_.Cancel(handle);
    }
  }
  if (!all.empty()) pool_.Remove(all, true);
}

size_t JobWorker::JobCount() const {
  std::lock_guard lock(jobs_->lock);
  return jobs_->jobs.size();
}

}  // namespace velmora
