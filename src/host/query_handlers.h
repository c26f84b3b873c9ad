// The host's query handlers in their fixed order, built from what they stand on. The
// host registers them at start-up; tests build the same list with fakes for the window,
// the URL opener and the QR-login window.
#pragma once

#include <memory>
#include <vector>

#include "engines/db/connection_params.h"
#include "engines/http/simple_http_control.h"
#include "handlers/app/app_handler.h"
#include "handlers/files/file_jobs.h"
#include "handlers/mainbench/main_bench_window.h"
#include "router/message_router_browser_side.h"

namespace velmora {

struct TQueryHandlerSetup {
  IMainBenchWindow* mainBench = nullptr;  // not owned; none: no main-bench routes
  std::shared_ptr<const AppFacts> facts;
  UrlOpener urlOpener = OpenWithDefaultHandler;
  TJsAppHandler::QrLoginOpener qrLoginOpener;  // none: "app/openqrlogin" answers 9999
  TFileJobContext files;
  db::TOdbcDriverNames odbcDrivers;
  std::shared_ptr<TSimpleHttpControl> httpEngine;  // shared with the caller, who finalizes it
};

// The handlers in the order the router offers them a query: main bench, app, service
// relay, database, HTTP. The database handler is given the file jobs' context and the
// ODBC driver names, and hands them to the jobs it makes.
std::vector<HandlerPtr> MakeQueryHandlers(const TQueryHandlerSetup& setup);

}  // namespace velmora
