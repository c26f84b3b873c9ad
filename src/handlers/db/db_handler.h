// DbHandler: the query handler of the "korvel/..." routes, which serves the route
// tables of the database, file, workbook and upload folders (db_routes.h,
// files/file_routes.h, workbook/workbook_routes.h, upload/upload_routes.h) with the
// settings it was made with.
#pragma once

#include "engines/db/db_engine_settings.h"
#include "handlers/db/cursor_registry.h"
#include "handlers/files/file_jobs.h"
#include "jobs/job_handler.h"

#include <memory>

namespace velmora {

class DbHandler : public JobHandler {
 public:
  // ui_thread: the UI thread's runner, where the dialog and program routes run;
  // database: the database engine's settings (its code page of Jet 3 files is also the
  // one of workbooks that name none); files: where the file and upload jobs work; clock: what
  // the cursors' idle limit is measured with (tests pass their own).
  explicit DbHandler(std::shared_ptr<TaskRunner> ui_thread, db::DbEngineSettings database = {},
                     FileJobContext files = DefaultFileJobContext(), ThreadPool& pool = ThreadPool::Shared(),
                     CursorRegistry::Clock clock = {});

  // The context's cursors end with it.
  void OnContextReleased(int browser_id, int32_t context_id) override;

  CursorRegistry& Cursors() { return *cursors_; }

 private:
  std::shared_ptr<CursorRegistry> cursors_;
};

// The database engine's settings of "app.config": the ODBC driver names by DriverID
// ("odbc.drivers": {"MySQL", "MSSQL", "Ora", ...}; a kind without one uses its default),
// "access.jet3CodePage" (a number or numeric text; 936 when missing or not a code page
// number) and "database.readTimeout".
db::DbEngineSettings DbEngineSettingsFromConfig(const Json& config);

}  // namespace velmora
