#include "jobs/job_handler.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "jobs/status_answer.h"

namespace velmora {

void PostRouteJob(JobWorker& worker, const BoundRoute& route, const std::string& request, JobRequest query) {
  const QueryCallbackPtr callback = query.callback;
  if (query.persistent) {
    if (route.persistence == RoutePersistence::kRefused) {
      // These routes answer once; a page asking for more would wait forever.
      if (callback) callback->Failure(kRouteFailureCode, kPersistentNotSupported);
      return;
    }
    // The job answers once like any other; the router keeps the query open after a success.
    query.persistent = false;
  }
  const RouteThread thread = query.thread = route.thread;
  std::unique_ptr<QueryJob> job = route.make(query);
  job->runs_inline_ = thread == RouteThread::kInline;
  if (const Status parsed = job->Parse(request); !parsed.IsOk()) {
    AnswerFailure(callback, parsed);
    return;
  }
  worker.Post(std::move(job));
}

JobHandler::JobHandler(ThreadPool& pool, std::shared_ptr<TaskRunner> main_thread)
    : worker_(std::make_unique<JobWorker>(pool, std::move(main_thread))) {}

JobHandler::~JobHandler() = default;

bool JobHandler::OnQuery(const BrowserPtr& browser, const FramePtr&, int64_t query_id,
                         const std::string& request, bool persistent, const QueryCallbackPtr& callback) {
  const auto it = by_path_.find(RequestPath(request));
  if (it == by_path_.end()) return false;
  PostRouteJob(
      *worker_, routes_[it->second], request,
      JobRequest{query_id, callback, persistent, RouteThread::kPool, browser ? browser->GetIdentifier() : 0});
  return true;
}

void JobHandler::OnQueryCanceled(const BrowserPtr&, const FramePtr&, int64_t query_id) {
  worker_->Cancel(query_id);
}

void JobHandler::AddRoute(BoundRoute route) {
  if (!by_path_.emplace(route.path, routes_.size()).second) {
    // Two rows for one path: the tables are fixed in the source, so this is a slip.
    std::fprintf(stderr, "JobHandler: route \"%s\" is served twice\n", route.path.c_str());
    std::abort();
  }
  routes_.push_back(std::move(route));
}

}  // namespace velmora
