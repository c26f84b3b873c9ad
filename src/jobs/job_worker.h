// The job worker of one query handler: posts its jobs to the shared thread pool (or,
// for jobs that must run on the UI thread, to that thread's runner), tracks them by
// query so a cancelled query's jobs are stopped, and parks callbacks of queries that a
// later, unrelated query answers. Owned by its handler; destruction cancels and waits
// for every job it posted, except jobs the pool wrote off (they end on their own
// later; the job table they unregister from outlives the worker).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/answer_codes.h"
#include "framework/task_runner.h"
#include "jobs/query_job.h"
#include "jobs/thread_pool.h"
#include "router/query_router.h"

namespace velmora {

inline constexpr const char* kJobRejectedMessage = "query job was rejected.";
// Posting-mode diagnostic (a programming error); the query is answered with kRouteFailureCode.
inline constexpr const char* kMustBeSingleRun = "必须是非持续性任务";

// The jobs a worker tracks, by pool handle. Shared with the jobs, so a written-off job
// can still unregister after its worker is gone.
struct JobTable {
  struct Tracked {
    QueryJob* job;  // dereferenced only under the lock, which the job's destructor takes
    int64_t query_id;
  };
  std::mutex lock;
  std::unordered_map<JobHandle, Tracked> jobs;
};

class JobWorker {
 public:
  // main_thread: where the jobs that must run on the UI thread (dialogs, program starts)
  // run; without it such a job is refused (answered as a job the pool refused).
  explicit JobWorker(ThreadPool& pool = ThreadPool::Shared(),
                     std::shared_ptr<TaskRunner> main_thread = nullptr);
  ~JobWorker();  // CancelAll
  JobWorker(const JobWorker&) = delete;
  JobWorker& operator=(const JobWorker&) = delete;

  // Runs a single-run job once: on a pool thread, as a task of the UI thread
  // (RunInMainThread), or at once on this thread (RunsInline). A persistent job is
  // refused with a failure answer. A job the pool (or the UI thread) refuses is answered
  // with -2 "query job was rejected.".
  void Post(std::unique_ptr<QueryJob> job);

  // Parking: a query answered later by someone else.
  void AsyncQuery(int64_t query_id, QueryCallbackPtr callback);
  void AsyncQuerySuccess(int64_t query_id, const std::string& response);
  void AsyncQueryError(int64_t query_id, int error_code, const std::string& error_message);
  bool AsyncQueryStillWaiting(int64_t query_id);

  // Stops every job of the query (queued ones never run, running ones see IsCanceled)
  // and unparks it without answering.
  void Cancel(int64_t query_id);
  void CancelAll();

  // Jobs posted and not yet finished or cancelled.
  size_t JobCount() const;
  ThreadPool& Pool() const { return pool_; }

 private:
  friend class QueryJob;
  // The jobs posted to the UI thread and not yet run (or running), by a number of their
  // own. Shared with the tasks posted for them: a task finds its job gone when the
  // query was cancelled, and nothing at all once the worker is gone.
  struct UiJobs {
    std::mutex lock;
    uint64_t last_id = 0;
    std::unordered_map<uint64_t, std::unique_ptr<QueryJob>> waiting;
    size_t running = 0;
  };
  using Tracked = JobTable::Tracked;

  void PostToPool(std::unique_ptr<QueryJob> job);
  void PostToUiThread(std::unique_ptr<QueryJob> job);
  // Drops the UI thread's waiting jobs of the query (all of them when null).
  void DropUiJobs(const int64_t* query_id);

  ThreadPool& pool_;
  const std::shared_ptr<TaskRunner> main_thread_;
  std::shared_ptr<JobTable> jobs_ = std::make_shared<JobTable>();
  std::shared_ptr<UiJobs> ui_jobs_ = std::make_shared<UiJobs>();
  std::mutex callback_map_lock_;
  std::unordered_map<int64_t, QueryCallbackPtr> callback_map_;
};

}  // namespace velmora
