// Base of the query handlers that run jobs: owns the handler's job worker, routes a
// query by the route tables it was given (AddRoutes) and posts the route's job, and
// stops a query's jobs when the router cancels it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/answer_codes.h"
#include "jobs/job_worker.h"
#include "jobs/query_job.h"
#include "jobs/request_envelope.h"
#include "jobs/route_table.h"
#include "router/query_router.h"

namespace velmora {

// Answer (kRouteFailureCode) to a persistent query reaching a route whose job runs once.
inline constexpr const char* kPersistentNotSupported = "persistent query not supported by this route";

// The route action: make the route's job, let it Parse the request and post it once.
// A persistent query of a route that refuses them is answered 9999
// kPersistentNotSupported; a refused Parse is answered with its Status (AnswerFailure).
void PostRouteJob(JobWorker& worker, const BoundRoute& route, const std::string& request, JobRequest query);

class JobHandler : public QueryHandler {
 public:
  // main_thread: given to the handler's worker (see JobWorker), for handlers with routes
  // that run on the UI thread.
  explicit JobHandler(ThreadPool& pool = ThreadPool::Shared(),
                      std::shared_ptr<TaskRunner> main_thread = nullptr);
  ~JobHandler() override;

  // Claims a query whose path is one of the handler's routes and posts its job.
  bool OnQuery(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id, const std::string& request,
               bool persistent, const QueryCallbackPtr& callback) override;
  // Stops the query's jobs. Handlers with bookkeeping of their own do it first, then call this.
  void OnQueryCanceled(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id) override;

  // The handler's routes, in the order they were added.
  const std::vector<BoundRoute>& Routes() const { return routes_; }

  JobWorker& Worker() { return *worker_; }

 protected:
  // Serves the rows of a folder's table with the given settings. A path is served once.
  template <class Settings>
  void AddRoutes(const RouteTable<Settings>& table, std::shared_ptr<const Settings> settings) {
    for (const Route<Settings>& route : table) AddRoute(BindRoute(route, settings));
  }

  std::unique_ptr<JobWorker> worker_;

 private:
  void AddRoute(BoundRoute route);

  std::vector<BoundRoute> routes_;
  std::unordered_map<std::string, size_t> by_path_;  // into routes_
};

}  // namespace velmora
