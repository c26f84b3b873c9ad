// Base of the query handlers that run jobs: owns the handler's job worker, stops a
// query's jobs when the router cancels it, and gives the common route action
// CreateAndPostJob. Handlers implement OnQuery (route by RequestPath) themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/answer_codes.h"
#include "jobs/query_job.h"
#include "jobs/job_worker.h"
#include "jobs/request_envelope.h"
#include "router/query_router.h"

namespace velmora {

// Answer (kRouteFailureCode) to a persistent query reaching a route whose job runs once.
inline constexpr const char* kPersistentNotSupported = "persistent query not supported by this route";

// A job class reference: makes a job from (query id, callback, run in main thread, persistent).
using JobFactory =
    std::function<std::unique_ptr<QueryJob>(int64_t, const QueryCallbackPtr&, bool, bool)>;

template <class JobType>
JobFactory JobClass() {
  return [](int64_t query_id, const QueryCallbackPtr& callback, bool main_thread, bool persistent) {
    return std::unique_ptr<QueryJob>(std::make_unique<JobType>(query_id, callback, main_thread, persistent));
  };
}

// The route action: create the job, let it Parse the request and post it once.
// A persistent query is answered 9999 kPersistentNotSupported; a refused Parse is
// answered with the job's parse failure (9999 "missing request data" by default).
// Always returns true (the query is claimed).
bool CreateAndPostJob(JobWorker& worker, const JobFactory& job_class, const std::string& request,
                      const QueryCallbackPtr& callback, bool persistent, int64_t query_id,
                      bool run_in_main_thread);

class JobHandler : public QueryHandler {
 public:
  // main_thread: given to the handler's worker (see JobWorker), for handlers with routes
  // that run on the UI thread.
  explicit JobHandler(ThreadPool& pool = ThreadPool::Shared(), std::shared_ptr<TaskRunner> main_thread = nullptr);
  ~JobHandler() override;

  // Stops the query's jobs. Handlers with bookkeeping of their own do it first, then call this.
  void OnQueryCanceled(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id) override;

  JobWorker& Worker() { return *worker_; }

 protected:
  bool CreateAndPostJob(const JobFactory& job_class, const std::string& request,
                        const QueryCallbackPtr& callback, bool persistent, int64_t query_id,
                        bool run_in_main_thread = false) {
    return velmora::CreateAndPostJob(*worker_, job_class, request, callback, persistent, query_id,
                                     run_in_main_thread);
  }
  template <class JobType>
  bool CreateAndPostJob(const std::string& request, const QueryCallbackPtr& callback, bool persistent,
                        int64_t query_id, bool run_in_main_thread = false) {
    return CreateAndPostJob(JobClass<JobType>(), request, callback, persistent, query_id,
                            run_in_main_thread);
  }

  std::unique_ptr<JobWorker> worker_;
};

}  // namespace velmora
