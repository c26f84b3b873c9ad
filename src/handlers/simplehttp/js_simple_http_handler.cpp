#include "handlers/simplehttp/js_simple_http_handler.h"

#include "handlers/simplehttp/simple_http_jobs.h"

namespace velmora {

TJsSimpleHttpHandler::TJsSimpleHttpHandler(std::shared_ptr<TSimpleHttpControl> engine, ThreadPool& pool)
    : TJsHanderBase(pool), FEngine(std::move(engine)) {}

template <class TJob>
JobFactory TJsSimpleHttpHandler::HttpJobClass() {
  THttpJobContext context{FEngine, weak_from_this()};
  return [context](int64_t query_id, const CallBackPtr& callback, bool main_thread, bool persistent) {
    auto job = std::make_unique<TJob>(query_id, callback, main_thread, persistent);
    job->SetContext(context);
    return std::unique_ptr<TJsJob>(std::move(job));
  };
}

bool TJsSimpleHttpHandler::OnQuery(const BrowserPtr&, const FramePtr&, int64_t query_id,
                                   const std::string& request, bool persistent, const CallBackPtr& callback) {
  const std::string path = RequestPath(request);
  JobFactory job_class;
  if (path == "simplehttp/http.global/get") {
    job_class = HttpJobClass<TJsHttpGlobalGet>();
  } else if (path == "simplehttp/http.global/set") {
    job_class = HttpJobClass<TJsHttpGlobalSet>();
  } else if (path == "simplehttp/http.get") {
    job_class = HttpJobClass<TJsHttpGet>();
  } else if (path == "simplehttp/http.post") {
    job_class = HttpJobClass<TJsHttpPost>();
  } else {
    return false;
  }
  return CreateAndPostJob(job_class, request, callback, persistent, query_id);
}

}  // namespace velmora
