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
  if (job->RunInMainThread()) {
    PostToUiThread(std::move(job));
  } else {
    PostToPool(std::move(job));
  }
}

void JobWorker::PostToPool(std::unique_ptr<QueryJob> job) {
  QueryJob* raw = job.get();
  const QueryCallbackPtr callback = raw->CallBack();
  // The pool owns the job through its proc; this reference only keeps the job alive
  // until it is posted (or answered as rejected), whatever the pool does meanwhile.
  std::shared_ptr<QueryJob> keep(std::move(job));
  ThreadPool::Proc proc = [owned = keep](JobExecution& execution) { owned->RunOnPool(execution); };
  // Tracked under its handle before it is posted: it may run (and finish) at once. A
  // refused job leaves the table when `keep` lets it go.
  const JobHandle handle = pool_.NewHandle();
  {
    std::lock_guard lock(jobs_->lock);
    raw->handle_ = handle;
    raw->worker_.store(this);
    raw->table_ = jobs_;
    jobs_->jobs[handle] = Tracked{raw, raw->QueryId()};
  }
  if (pool_.Post(std::move(proc), handle) == 0 && callback)
    callback->Failure(kJobRejectedCode, kJobRejectedMessage);
}

void JobWorker::PostToUiThread(std::unique_ptr<QueryJob> job) {
  const QueryCallbackPtr callback = job->CallBack();
  if (!main_thread_ || pool_.IsTerminating()) {
    if (!main_thread_)
      std::fprintf(stderr, "JobWorker::Post: no UI thread for job of query %lld\n",
                   static_cast<long long>(job->QueryId()));
    if (callback) callback->Failure(kJobRejectedCode, kJobRejectedMessage);
    return;
  }
  job->worker_.store(this);
  uint64_t id = 0;
  {
    std::lock_guard lock(ui_jobs_->lock);
    id = ++ui_jobs_->last_id;
    ui_jobs_->waiting.emplace(id, std::move(job));
  }
  // The pool outlives its workers: it is reached only while the worker's jobs are.
  auto task = [jobs = std::weak_ptr<UiJobs>(ui_jobs_), id, &pool = pool_] {
    const std::shared_ptr<UiJobs> live = jobs.lock();
    if (!live) return;
    std::unique_ptr<QueryJob> next;
    {
      std::lock_guard lock(live->lock);
      auto it = live->waiting.find(id);
      if (it == live->waiting.end()) return;  // cancelled
      next = std::move(it->second);
      live->waiting.erase(it);
      ++live->running;
    }
    // Its execution record is flagged cancelled while the pool shuts down, as on the pool.
    pool.RunHere([&next](JobExecution& execution) { next->RunOnPool(execution); });
    next.reset();
    std::lock_guard lock(live->lock);
    --live->running;
  };
  if (main_thread_->PostTask(std::move(task))) return;
  std::unique_ptr<QueryJob> refused;
  {
    std::lock_guard lock(ui_jobs_->lock);
    refused = std::move(ui_jobs_->waiting[id]);
    ui_jobs_->waiting.erase(id);
  }
  if (callback) callback->Failure(kJobRejectedCode, kJobRejectedMessage);
}

void JobWorker::DropUiJobs(const int64_t* query_id) {
  std::vector<std::unique_ptr<QueryJob>> dropped;  // destroyed outside the lock
  std::lock_guard lock(ui_jobs_->lock);
  for (auto it = ui_jobs_->waiting.begin(); it != ui_jobs_->waiting.end();) {
    if (query_id && it->second->QueryId() != *query_id) {
      ++it;
      continue;
    }
    dropped.push_back(std::move(it->second));
    it = ui_jobs_->waiting.erase(it);
  }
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
  std::vector<JobHandle> handles;
  {
    std::lock_guard lock(jobs_->lock);
    for (const auto& [handle, tracked] : jobs_->jobs) {
      if (tracked.query_id != query_id) continue;
      handles.push_back(handle);
      pool_.Cancel(handle);  // reaches an execution in progress only
    }
  }
  if (!handles.empty()) pool_.Remove(handles, false);
  DropUiJobs(&query_id);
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
  DropUiJobs(nullptr);
}

size_t JobWorker::JobCount() const {
  size_t ui = 0;
  {
    std::lock_guard lock(ui_jobs_->lock);
    ui = ui_jobs_->waiting.size() + ui_jobs_->running;
  }
  std::lock_guard lock(jobs_->lock);
  return jobs_->jobs.size() + ui;
}

}  // namespace velmora
