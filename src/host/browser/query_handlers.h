// The host's query handlers in their fixed order, built from what they stand on. The
// host registers them at start-up; tests build the same list with fakes for the window,
// the URL opener and the QR-login window.
#pragma once

#include <memory>
#include <vector>

#include "engines/db/db_engine_settings.h"
#include "engines/http/simple_http_control.h"
#include "framework/task_runner.h"
#include "handlers/app/app_handler.h"
#include "handlers/files/file_jobs.h"
#include "handlers/mainbench/main_bench_window.h"
#include "router/query_router.h"

namespace velmora {

struct QueryHandlerSetup {
  std::shared_ptr<TaskRunner>
      ui_runner;  // the UI thread's: the database handler's dialogs and program starts
  MainBenchWindow* main_bench = nullptr;  // not owned; none: no main-bench routes
  std::shared_ptr<const AppFacts> facts;
  UrlOpener url_opener = OpenWithDefaultHandler;
  AppHandler::QrLoginOpener qr_login_opener;  // none: "app/openqrlogin" answers 9999
  FileJobContext files;
  db::DbEngineSettings database;
  std::shared_ptr<http::SimpleHttpControl> http_engine;  // shared with the caller, who finalizes it
};

// The handlers in the order the router offers them a query: main bench, app, service
// relay, database, HTTP. The database handler is given the file jobs' context and the
// ODBC driver names, and hands them to the jobs it makes.
std::vector<HandlerPtr> MakeQueryHandlers(const QueryHandlerSetup& setup);

}  // namespace velmora
