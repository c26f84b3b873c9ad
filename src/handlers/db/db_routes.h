// The database routes of the "korvel/" handler. The cursor routes' jobs are given the
// handler's cursors and the asking page context, which owns the cursors it opens;
// closing a cursor is bookkeeping of microseconds and runs inline.
#pragma once

#include <memory>

#include "engines/db/connection_params.h"
#include "handlers/db/cursor_jobs.h"
#include "handlers/db/cursor_registry.h"
#include "handlers/db/db_jobs.h"
#include "handlers/files/file_jobs.h"
#include "jobs/route_table.h"

namespace velmora {

struct DbRouteSettings {
  std::shared_ptr<const db::DbEngineSettings> database;
  std::shared_ptr<const FileJobContext> files;  // where the chosen databases' workgroup file goes
  std::shared_ptr<CursorRegistry> cursors;
};

template <class Job>
std::unique_ptr<QueryJob> MakeCursorJob(const std::shared_ptr<const DbRouteSettings>& settings,
                                        const JobRequest& request) {
  auto job = std::make_unique<Job>(request.query_id, request.callback, false, request.persistent,
                                   settings->database);
  job->Attach(settings->cursors,
              CursorOwner{request.browser_id, request.callback ? request.callback->ContextId() : 0});
  return job;
}

inline const RouteTable<DbRouteSettings>& DbRoutes() {
  using S = DbRouteSettings;
  static const RouteTable<S> kRoutes = {
      {"korvel/database/test", &MakeJobWithPart<DbTestJob, &S::database>},
      {"korvel/database/get", &MakeJobWithPart<DbGetJob, &S::database>},
      {"korvel/database/all", &MakeJobWithPart<DbAllJob, &S::database>},
      {"korvel/database/define", &MakeJobWithPart<DbDefineJob, &S::database>},
      {"korvel/database/select_file", &MakeJobWithPart<DbSelectFileJob, &S::files>, RouteThread::kUi},
      {"korvel/database/open", &MakeCursorJob<DbOpenJob>},
      {"korvel/database/fetch", &MakeCursorJob<DbFetchJob>},
      {"korvel/database/close", &MakeCursorJob<DbCloseJob>, RouteThread::kInline},
  };
  return kRoutes;
}

}  // namespace velmora
