// DbHandler: the query handler of the "korvel/..." routes (databases, workbooks,
// files, settings, upload). Each route makes its job class; the table below is the
// whole routing, matched exactly (letter case included) in its order.
#pragma once

#include "engines/db/db_engine_settings.h"
#include "engines/excel/workbook.h"
#include "handlers/db/cursor_registry.h"
#include "handlers/files/file_jobs.h"
#include "jobs/job_handler.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

// What the handler's jobs work with, fixed when the handler is made and shared with
// every job it makes (read-only).
struct DbHandlerSettings {
  std::shared_ptr<const db::DbEngineSettings> database;
  std::shared_ptr<const FileJobContext> files;
  std::shared_ptr<const excel::WorkbookOptions> workbook;
};

class DbHandler : public JobHandler {
 public:
  // Makes the job class reference of a route for the handler's settings.
  using RouteJobFactory = JobFactory (*)(const DbHandlerSettings&);
  // Makes the job of a cursor route for the handler's cursors and the asking context.
  using CursorJobFactory =
      std::function<std::unique_ptr<QueryJob>(const std::shared_ptr<CursorRegistry>&, CursorOwner,
                                            const DbHandlerSettings&, int64_t, const QueryCallbackPtr&, bool)>;
  struct Route {
    const char* path;
    RouteJobFactory job;
    bool main_thread;  // shows a dialog or starts a program
    CursorJobFactory cursor_job = nullptr;  // set instead of job for the cursor routes
  };

  // ui_thread: the UI thread's runner, where the dialog and program routes run;
  // database: the database engine's settings (its code page of Jet 3 files is also the
  // one of workbooks that name none); files: where the file and upload jobs work; clock: what
  // the cursors' idle limit is measured with (tests pass their own).
  explicit DbHandler(std::shared_ptr<TaskRunner> ui_thread, db::DbEngineSettings database = {},
                     FileJobContext files = DefaultFileJobContext(), ThreadPool& pool = ThreadPool::Shared(),
                     CursorRegistry::Clock clock = {});

  bool OnQuery(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id, const std::string& request,
               bool persistent, const QueryCallbackPtr& callback) override;
  // The context's cursors end with it.
  void OnContextReleased(int browser_id, int32_t context_id) override;

  // The route table, in matching order.
  static const std::vector<Route>& Routes();

  CursorRegistry& Cursors() { return *cursors_; }

 private:
  std::shared_ptr<CursorRegistry> cursors_;
  DbHandlerSettings settings_;
  std::vector<JobFactory> route_jobs_;  // per route of Routes(), made for settings_ (empty for cursors)
};

// The database engine's settings of "app.config": the ODBC driver names by DriverID
// ("odbc.drivers": {"MySQL", "MSSQL", "Ora", ...}; a kind without one uses its default),
// "access.jet3CodePage" (a number or numeric text; 936 when missing or not a code page
// number) and "database.readTimeout".
db::DbEngineSettings DbEngineSettingsFromConfig(const Json& config);

}  // namespace velmora
