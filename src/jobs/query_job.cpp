#include "jobs/query_job.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "jobs/job_worker.h"
#include "jobs/request_envelope.h"

namespace velmora {

QueryJob::QueryJob(int64_t query_id, QueryCallbackPtr callback, bool run_in_main_thread, bool persistent)
    : persistent_(persistent),
      query_id_(query_id),
      callback_(std::move(callback)),
      run_in_main_thread_(run_in_main_thread) {}

QueryJob::~QueryJob() { Detach(); }

Status QueryJob::Parse(const std::string&) { return Status::InvalidInput("missing request data"); }

void QueryJob::Detach() {
  worker_.store(nullptr);
  if (!table_) return;
  std::lock_guard lock(table_->lock);
  table_->jobs.erase(handle_);
}

bool QueryJob::IsCanceled() const { return pool_job_ && pool_job_->IsCanceled(); }

void QueryJob::SetCanceled(bool canceled) {
  if (pool_job_) pool_job_->SetCanceled(canceled);
}

StopSignalPtr QueryJob::JobStopSignal() const { return pool_job_ ? pool_job_->Stop() : nullptr; }

void QueryJob::RunOnPool(JobExecution& execution) {
  struct Reset {
    JobExecution*& slot;
    ~Reset() { slot = nullptr; }
  } reset{pool_job_};
  pool_job_ = &execution;
  try {
    Execute();
  } catch (const std::exception& e) {
    // Jobs answer the errors they expect; anything else still ends the query, so the
    // page is not left waiting (a late second answer is dropped by the router).
    std::fprintf(stderr, "QueryJob: query %lld: job threw: %s\n", static_cast<long long>(query_id_),
                 e.what());
    if (callback_ && !IsCanceled()) callback_->Failure(kRouteFailureCode, e.what());
  }
}

Status DataJob::Parse(const std::string& request) {
  data_ = RequestData(request);
  return Status::Ok();
}

}  // namespace velmora
