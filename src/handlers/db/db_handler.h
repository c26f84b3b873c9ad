// DbHandler: the query handler of the "korvel/..." routes, which serves the route
// tables of the database, file, workbook and upload folders (db_routes.h,
// files/file_routes.h, workbook/workbook_routes.h, upload/upload_routes.h) with the
// settings it was made with.
#pragma once

#include "engines/db/connection_params.h"
#include "handlers/db/cursor_registry.h"
#include "handlers/files/file_jobs.h"
#include "jobs/job_handler.h"

#include <memory>

namespace velmora {

class DbHandler : public JobHandler {
 public:
  // ui_thread: the UI thread's runner, where the dialog and program routes run;
  // drivers: the ODBC driver names and the code page of Jet 3 files (also the one of
  // workbooks that name none); files: where the file and upload jobs work; clock: what
  // the cursors' idle limit is measured with (tests pass their own).
  explicit DbHandler(std::shared_ptr<TaskRunner> ui_thread, db::OdbcDriverNames drivers = {},
                     FileJobContext files = DefaultFileJobContext(), ThreadPool& pool = ThreadPool::Shared(),
                     CursorRegistry::Clock clock = {});

  // The context's cursors end with it.
  void OnContextReleased(int browser_id, int32_t context_id) override;

  CursorRegistry& Cursors() { return *cursors_; }

 private:
  std::shared_ptr<CursorRegistry> cursors_;
};

// The ODBC driver names of "app.config" ("odbc.drivers": {"MySQL", "MSSQL", "Ora"}),
// the Debian packages' names where a member is missing, and "access.jet3CodePage"
// (a number or numeric text; 936 when missing or not a code page number).
db::OdbcDriverNames OdbcDriverNamesFromConfig(const Json& config);

}  // namespace velmora
