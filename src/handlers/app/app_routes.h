// The "app/..." routes. The jobs that only read the facts run inline; opening an
// address may block and stays pooled; the QR-login window is the UI thread's.
#pragma once

#include <memory>

#include "handlers/app/app_facts.h"
#include "handlers/app/app_jobs.h"
#include "jobs/route_table.h"

namespace velmora {

// What the app jobs are given: the program facts and the host's openers.
struct AppRouteSettings {
  std::shared_ptr<const AppFacts> facts;
  UrlOpener url_opener;
  QrLoginOpener qr_login_opener;  // none: "app/openqrlogin" is refused
};

inline std::unique_ptr<QueryJob> MakeOpenUrlJob(const std::shared_ptr<const AppRouteSettings>& settings,
                                                const JobRequest& request) {
  return std::make_unique<OpenUrlJob>(request.query_id, request.callback, request.thread == RouteThread::kUi,
                                      request.persistent, settings->facts, settings->url_opener);
}

inline const RouteTable<AppRouteSettings>& AppRoutes() {
  using S = AppRouteSettings;
  static const RouteTable<S> kRoutes = {
      {"app/productname", &MakeJobWithPart<ProductNameJob, &S::facts>, RouteThread::kInline},
      {"app/accountParam", &MakeJobWithPart<AccountParamJob, &S::facts>, RouteThread::kInline},
      {"app/pathparam", &MakeJobWithPart<PathParamJob, &S::facts>, RouteThread::kInline},
      {"app/openurl", &MakeOpenUrlJob, RouteThread::kPool},
      {"app/openqrlogin", &MakeJobWithPart<QrLoginJob, &S::qr_login_opener>, RouteThread::kInline,
       RoutePersistence::kAnswered},
  };
  return kRoutes;
}

}  // namespace velmora
