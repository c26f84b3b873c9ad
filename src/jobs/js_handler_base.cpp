#include "jobs/js_handler_base.h"

namespace velmora {

bool CreateAndPostJob(TJsWorker& worker, const JobFactory& job_class, const std::string& request,
                      const CallBackPtr& callback, bool persistent, int64_t query_id,
                      bool run_in_main_thread) {
  if (persistent) {
    // These routes answer once; a page asking for more would wait forever.
    if (callback) callback->Failure(kRouteFailureCode, kPersistentNotSupported);
    return true;
  }
  std::unique_ptr<TJsJob> job = job_class(query_id, callback, run_in_main_thread, persistent);
  if (!job->Parse(request)) {
    if (callback) callback->Failure(job->ParseFailureCode(), job->ParseFailureMessage());
    return true;
  }
  worker.Post(std::move(job));
  return true;
}

TJsHanderBase::TJsHanderBase(ThreadPool& pool) : FJsWorker(std::make_unique<TJsWorker>(pool)) {}

TJsHanderBase::~TJsHanderBase() = default;

void TJsHanderBase::OnQueryCanceled(const BrowserPtr&, const FramePtr&, int64_t query_id) {
  FJsWorker->Cancel(query_id);
}

}  // namespace velmora
