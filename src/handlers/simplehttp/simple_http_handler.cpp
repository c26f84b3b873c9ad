#include "handlers/simplehttp/simple_http_handler.h"

#include "handlers/simplehttp/simple_http_jobs.h"

namespace velmora {

SimpleHttpHandler::SimpleHttpHandler(std::shared_ptr<SimpleHttpControl> engine, ThreadPool& pool)
    : JobHandler(pool), engine_(std::move(engine)) {}

template <class JobType>
JobFactory SimpleHttpHandler::HttpJobClass() {
  HttpJobContext context{engine_, weak_from_this()};
  return [context](int64_t query_id, const CallBackPtr& callback, bool main_thread, bool persistent) {
    auto job = std::make_unique<JobType>(query_id, callback, main_thread, persistent);
    job->SetContext(context);
    return std::unique_ptr<QueryJob>(std::move(job));
  };
}

bool SimpleHttpHandler::OnQuery(const BrowserPtr&, const FramePtr&, int64_t query_id,
                                   const std::string& request, bool persistent, const CallBackPtr& callback) {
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

}  // namespace velmora
