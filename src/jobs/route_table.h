// A handler folder's routes as one table: each row names the exact path (letter case
// included), how the route's job is made from the handler's settings, and the thread
// it runs on. Folders declare their tables next to their jobs; a JobHandler binds the
// tables it serves to its settings (JobHandler::AddRoutes) and routes by them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jobs/query_job.h"
#include "router/query_router.h"

namespace velmora {

enum class RouteThread {
  kPool,    // a pool thread: the usual route
  kUi,      // the UI thread, through the handler's UI runner: dialogs and program starts
  kInline,  // at once on the posting (UI) thread: work of microseconds, or a window's own
};

// What a persistent query of the route gets.
enum class RoutePersistence {
  kRefused,   // 9999 kPersistentNotSupported: the route answers once
  kAnswered,  // the job runs as for any query; after its success the query stays open
};

// The query a route's job is made for.
struct JobRequest {
  int64_t query_id = 0;
  QueryCallbackPtr callback;
  bool persistent = false;
  RouteThread thread = RouteThread::kPool;
  int browser_id = 0;  // of the asking page; its context id is the callback's
};

// One row. Settings is what the folder's jobs are given: the handler keeps one shared,
// read-only instance and every job it makes refers to it.
template <class Settings>
struct Route {
  using Maker = std::unique_ptr<QueryJob> (*)(const std::shared_ptr<const Settings>& settings,
                                              const JobRequest& request);
  const char* path;
  Maker make;
  RouteThread thread = RouteThread::kPool;
  RoutePersistence persistence = RoutePersistence::kRefused;
};

template <class Settings>
using RouteTable = std::vector<Route<Settings>>;

// The makers of the rows. Every job class has the constructor (query id, callback, runs
// on the UI thread, persistent), followed by what it is given, if anything.

// A job given nothing of the settings.
template <class Job, class Settings>
std::unique_ptr<QueryJob> MakeJob(const std::shared_ptr<const Settings>&, const JobRequest& request) {
  return std::make_unique<Job>(request.query_id, request.callback, request.thread == RouteThread::kUi,
                               request.persistent);
}

// A job given the whole settings.
template <class Job, class Settings>
std::unique_ptr<QueryJob> MakeJobWith(const std::shared_ptr<const Settings>& settings,
                                      const JobRequest& request) {
  return std::make_unique<Job>(request.query_id, request.callback, request.thread == RouteThread::kUi,
                               request.persistent, settings);
}

// A job given one member of the settings (Part, e.g. &DbRouteSettings::drivers).
template <class Job, auto Part, class Settings>
std::unique_ptr<QueryJob> MakeJobWithPart(const std::shared_ptr<const Settings>& settings,
                                          const JobRequest& request) {
  return std::make_unique<Job>(request.query_id, request.callback, request.thread == RouteThread::kUi,
                               request.persistent, (*settings).*Part);
}

// A row bound to the settings of the handler that serves it.
struct BoundRoute {
  std::string path;
  RouteThread thread = RouteThread::kPool;
  RoutePersistence persistence = RoutePersistence::kRefused;
  std::function<std::unique_ptr<QueryJob>(const JobRequest&)> make;
};

template <class Settings>
BoundRoute BindRoute(const Route<Settings>& route, std::shared_ptr<const Settings> settings) {
  return {route.path, route.thread, route.persistence,
          [make = route.make, settings = std::move(settings)](const JobRequest& request) {
            return make(settings, request);
          }};
}

}  // namespace velmora
