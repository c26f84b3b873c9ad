#include "jobs/js_job.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "jobs/js_worker.h"
#include "jobs/request_envelope.h"

namespace velmora {

TJsJob::TJsJob(int64_t query_id, CallBackPtr callback, bool run_in_main_thread, bool persistent)
    : FPersistent(persistent),
      FQuery_id(query_id),
      FCallBack(std::move(callback)),
      FRunInMainThread(run_in_main_thread) {}

TJsJob::~TJsJob() { Detach(); }

bool TJsJob::Parse(const std::string&) { return false; }

void TJsJob::Detach() {
  FWorker.store(nullptr);
  if (!FTable) return;
  std::lock_guard lock(FTable->lock);
  FTable->jobs.erase(FHandle);
}

bool TJsJob::IsCanceled() const { return FQJob && FQJob->IsCanceled(); }

void TJsJob::SetCanceled(bool canceled) {
  if (FQJob) FQJob->SetCanceled(canceled);
}

TStopSignalPtr TJsJob::StopSignal() const { return FQJob ? FQJob->Stop() : nullptr; }

std::shared_ptr<void> TJsJob::SignalData() const { return FQJob ? FQJob->Data() : nullptr; }

void TJsJob::RunOnPool(JobExecution& execution) {
  struct Reset {
    JobExecution*& slot;
    ~Reset() { slot = nullptr; }
  } reset{FQJob};
  FQJob = &execution;
  try {
    Execute();
  } catch (const std::exception& e) {
    // Jobs answer the errors they expect; anything else still ends the query, so the
    // page is not left waiting (a late second answer is dropped by the router).
    std::fprintf(stderr, "TJsJob: query %lld: job threw: %s\n", static_cast<long long>(FQuery_id), e.what());
    if (FCallBack && !IsCanceled()) FCallBack->Failure(9999, e.what());
  }
}

void TJsJob::SetParseFailure(int code, std::string message) {
  FParseFailureCode = code;
  FParseFailureMessage = std::move(message);
}

bool TJsDataJob::Parse(const std::string& request) {
  FData = RequestData(request);
  return true;
}

}  // namespace velmora
