// The "simplehttp/" routes. Every job is given the engine and its handler (HttpJobContext).
#pragma once

#include <memory>

#include "handlers/simplehttp/simple_http_jobs.h"
#include "jobs/route_table.h"

namespace velmora {

template <class Job>
std::unique_ptr<QueryJob> MakeHttpJob(const std::shared_ptr<const HttpJobContext>& context,
                                      const JobRequest& request) {
  auto job = std::make_unique<Job>(request.query_id, request.callback, false, request.persistent);
  job->SetContext(*context);
  return job;
}

inline const RouteTable<HttpJobContext>& SimpleHttpRoutes() {
  static const RouteTable<HttpJobContext> kRoutes = {
      {"simplehttp/http.global/get", &MakeHttpJob<HttpGlobalGetJob>},
      {"simplehttp/http.global/set", &MakeHttpJob<HttpGlobalSetJob>},
      {"simplehttp/http.get", &MakeHttpJob<HttpGetJob>},
      {"simplehttp/http.post", &MakeHttpJob<HttpPostJob>},
  };
  return kRoutes;
}

}  // namespace velmora
