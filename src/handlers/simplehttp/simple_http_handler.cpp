#include "handlers/simplehttp/simple_http_handler.h"

#include "handlers/simplehttp/simple_http_jobs.h"

namespace velmora {

SimpleHttpHandler::SimpleHttpHandler(std::shared_ptr<http::SimpleHttpControl> engine, ThreadPool& pool)
    : JobHandler(pool), engine_(std::move(engine)) {}

template <class JobType>
JobFactory SimpleHttpHandler::HttpJobClass() {
  HttpJobContext context{engine_, weak_from_this()};
  return [context](int64_t query_id, const QueryCallbackPtr& callback, bool main_thread, bool persistent) {
    auto job = std::make_unique<JobType>(query_id, callback, main_thread, persistent);
    job->SetContext(context);
    return std::unique_ptr<QueryJob>(std::move(job));
  };
}

bool SimpleHttpHandler::OnQuery(const BrowserPtr&, const FramePtr&, int64_t query_id,
                                   const std::string& request, bool persistent, const QueryCallbackPtr& callback) {
  const std::string path = RequestPath(request);
  JobFactory job_class;
  if (path == "simplehttp/http.global/get") {
    job_class = HttpJobClass<HttpGlobalGetJob>();
  } else if (path == "simplehttp/http.global/set") {
    job_class = HttpJobClass<HttpGlobalSetJob>();
  } else if (path == "simplehttp/http.get") {
    job_class = HttpJobClass<HttpGetJob>();
  } else if (path == "simplehttp/http.post") {
    job_class = HttpJobClass<HttpPostJob>();
  } else {
    return false;
  }
  return CreateAndPostJob(job_class, request, callback, persistent, query_id);
}

void SimpleHttpHandler::OnQueryCanceled(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id) {
  // The job first: a job that tracked its transfer before this marks it cancelled has
  // it in the table below; one that tracks it later sees the mark and sends nothing.
  JobHandler::OnQueryCanceled(browser, frame, query_id);
  StopSignalPtr stop;
  {
    std::lock_guard lock(transfers_lock_);
    if (const auto it = transfers_.find(query_id); it != transfers_.end()) {
      stop = std::move(it->second);
      transfers_.erase(it);
    }
  }
  if (stop) stop->Stop();  // its hook only wakes the request thread
}

StopSignalPtr SimpleHttpHandler::TrackTransfer(int64_t query_id) {
  auto stop = std::make_shared<StopSignal>();
  std::lock_guard lock(transfers_lock_);
  transfers_[query_id] = stop;
  return stop;
}

void SimpleHttpHandler::ForgetTransfer(int64_t query_id) {
  std::lock_guard lock(transfers_lock_);
  transfers_.erase(query_id);
}

}  // namespace velmora
