// The job worker of one query handler: posts its jobs to the shared thread pool, tracks
// them by query so a cancelled query's jobs are stopped, and parks callbacks of queries
// that a later, unrelated query answers. Owned by its handler; destruction cancels and
// waits for every job it posted, except jobs the pool wrote off (they end on their own
// later; the job table they unregister from outlives the worker).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/answer_codes.h"
#include "jobs/query_job.h"
#include "jobs/thread_pool.h"
#include "router/query_router.h"

namespace velmora {

inline constexpr const char* kJobRejectedMessage = "query job was rejected.";
// Posting-mode diagnostics (programming errors); the query is answered with kRouteFailureCode.
inline constexpr const char* kMustBeSingleRun = "必须是非持续性任务";
inline constexpr const char* kMustBePersistent = "必须是持续性任务";

// The jobs a worker tracks, by pool handle. Shared with the jobs, so a written-off job
// can still unregister after its worker is gone.
struct JobTable {
  struct Tracked {
    QueryJob* job;  // dereferenced only under the lock, which the job's destructor takes
    int64_t query_id;
    bool persistent;
  };
  std::mutex lock;
  std::unordered_map<JobHandle, Tracked> jobs;
};

class JobWorker {
 public:
  // main_thread: where the jobs that must run on the UI thread (dialogs, program starts)
  // run; without it such a job is refused (answered as a job the pool refused).
  explicit JobWorker(ThreadPool& pool = ThreadPool::Shared(), std::shared_ptr<TaskRunner> main_thread = nullptr);
  ~JobWorker();  // CancelAll
  JobWorker(const JobWorker&) = delete;
  JobWorker& operator=(const JobWorker&) = delete;

  // Runs a single-run job once (an inline job at once, on this thread). A persistent
  // job is refused with a failure answer.
  // A job the pool refuses is answered with -2 "query job was rejected.".
  void Post(std::unique_ptr<QueryJob> job);
  // Runs a persistent job each time the named signal fires, until cancelled.
  void Wait(std::unique_ptr<QueryJob> job, const std::string& signal_name);
  // Fires a signal of the shared pool; data reaches every waiting job as SignalData()
  // and is released after the last of them ran.
  void Signal(const std::string& signal_name, std::shared_ptr<void> data = nullptr);

  // Parking: a query answered later by someone else.
  void AsyncQuery(int64_t query_id, QueryCallbackPtr callback);
  void AsyncQuerySuccess(int64_t query_id, const std::string& response);
  void AsyncQueryError(int64_t query_id, int error_code, const std::string& error_message);
  bool AsyncQueryStillWaiting(int64_t query_id);

  // Stops every job of the query (queued ones never run, running ones see IsCanceled;
  // persistent ones are waited for) and unparks it without answering.
  void Cancel(int64_t query_id);
  void CancelAll();

  // Jobs posted and not yet finished or cancelled.
  size_t JobCount() const;
  ThreadPool& Pool() const { return pool_; }

 private:
  friend class QueryJob;
  enum class Mode { kOnce, kSignal };
  using Tracked = JobTable::Tracked;

  void Submit(std::unique_ptr<QueryJob> job, Mode mode, const std::string& signal_name);

  ThreadPool& pool_;
  const std::shared_ptr<TaskRunner> main_thread_;
  std::shared_ptr<JobTable> jobs_ = std::make_shared<JobTable>();
  std::mutex callback_map_lock_;
  std::unordered_map<int64_t, QueryCallbackPtr> callback_map_;
};

}  // namespace velmora
