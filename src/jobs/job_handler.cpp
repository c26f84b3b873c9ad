#include "jobs/job_handler.h"

#include <utility>

namespace velmora {

bool CreateAndPostJob(JobWorker& worker, const JobFactory& job_class, const std::string& request,
                      const QueryCallbackPtr& callback, bool persistent, int64_t query_id,
                      bool run_in_main_thread) {
  if (persistent) {
    // These routes answer once; a page asking for more would wait forever.
    if (callback) callback->Failure(kRouteFailureCode, kPersistentNotSupported);
    return true;
  }
  std::unique_ptr<QueryJob> job = job_class(query_id, callback, run_in_main_thread, persistent);
  if (!job->Parse(request)) {
    if (callback) callback->Failure(job->ParseFailureCode(), job->ParseFailureMessage());
    return true;
  }
  worker.Post(std::move(job));
  return true;
}

JobHandler::JobHandler(ThreadPool& pool, std::shared_ptr<TaskRunner> main_thread)
    : worker_(std::make_unique<JobWorker>(pool, std::move(main_thread))) {}

JobHandler::~JobHandler() = default;

void JobHandler::OnQueryCanceled(const BrowserPtr&, const FramePtr&, int64_t query_id) {
  worker_->Cancel(query_id);
}

}  // namespace velmora
