#include "handlers/db/db_handler.h"

#include <algorithm>

#include "handlers/db/cursor_jobs.h"
#include "handlers/db/db_jobs.h"
#include "handlers/workbook/excel_jobs.h"
#include "handlers/files/file_jobs.h"
#include "handlers/upload/oss_upload_job.h"

namespace velmora {

namespace {

// Route job makers: a job that needs nothing of the handler, or one given the part of
// the handler's settings it works with.
template <class JobType>
JobFactory Plain(const DbHandlerSettings&) {
  return JobClass<JobType>();
}
template <class JobType>
JobFactory WithDrivers(const DbHandlerSettings& settings) {
  return JobClassWith<JobType>(settings.database);
}
template <class JobType>
JobFactory WithFiles(const DbHandlerSettings& settings) {
  return JobClassWith<JobType>(settings.files);
}
template <class JobType>
JobFactory WithWorkbook(const DbHandlerSettings& settings) {
  return JobClassWith<JobType>(settings.workbook);
}

template <class JobType>
DbHandler::CursorJobFactory CursorJobClass() {
  return [](const std::shared_ptr<CursorRegistry>& cursors, CursorOwner owner, const DbHandlerSettings& settings,
            int64_t query_id, const QueryCallbackPtr& callback, bool persistent) {
    auto job = std::make_unique<JobType>(query_id, callback, false, persistent, settings.database);
    job->Attach(cursors, owner);
    return std::unique_ptr<QueryJob>(std::move(job));
  };
}

}  // namespace

const std::vector<DbHandler::Route>& DbHandler::Routes() {
  // One line per route: path, job class with what it is given, runs on the main thread.
  static const std::vector<Route> kRoutes = {
      {"korvel/database/test", &WithDrivers<DbTestJob>, false},
      {"korvel/database/get", &WithDrivers<DbGetJob>, false},
      {"korvel/database/all", &WithDrivers<DbAllJob>, false},
      {"korvel/database/define", &WithDrivers<DbDefineJob>, false},
      {"korvel/database/select_file", &WithFiles<DbSelectFileJob>, true},
      {"korvel/database/open", nullptr, false, CursorJobClass<DbOpenJob>()},
      {"korvel/database/fetch", nullptr, false, CursorJobClass<DbFetchJob>()},
      {"korvel/database/close", nullptr, false, CursorJobClass<DbCloseJob>()},
      {"korvel/oss/upload", &WithFiles<OssUploadJob>, false},
      {"korvel/excel/select", &Plain<ExcelSelectFileJob>, true},
      {"korvel/excel/load", &WithWorkbook<ExcelLoadJob>, false},
      {"korvel/unzip", &WithFiles<UnzipLoadJob>, false},
      {"korvel/dir/del", &Plain<DirDeleteJob>, false},
      {"korvel/txt/load", &Plain<TextLoadJob>, false},
      {"korvel/dir/select", &Plain<SelectDirJob>, true},
      {"korvel/getFileList", &Plain<FileListJob>, false},
      {"korvel/getCurrentPath", &WithFiles<CurrentPathJob>, false},
      {"korvel/run", &WithFiles<RunProgramJob>, true},
      {"korvel/commonExcelLoad", &WithWorkbook<CommonExcelLoadJob>, false},
      {"korvel/userConfig/get", &WithFiles<GetUserConfigJob>, false},
      {"korvel/userConfig/set", &WithFiles<SetUserConfigJob>, false},
  };
  return kRoutes;
}

DbHandler::DbHandler(std::shared_ptr<TaskRunner> ui_thread, db::DbEngineSettings database, FileJobContext files,
                     ThreadPool& pool, CursorRegistry::Clock clock)
    : JobHandler(pool, ui_thread), cursors_(std::make_shared<CursorRegistry>(std::move(clock), pool, ui_thread)) {
  excel::WorkbookOptions workbook;
  workbook.fallback_code_page = static_cast<uint32_t>(database.jet3_code_page);
  settings_.database = std::make_shared<const db::DbEngineSettings>(std::move(database));
  settings_.files = std::make_shared<const FileJobContext>(std::move(files));
  settings_.workbook = std::make_shared<const excel::WorkbookOptions>(workbook);
  for (const Route& route : Routes()) route_jobs_.push_back(route.job ? route.job(settings_) : JobFactory());
}

bool DbHandler::OnQuery(const BrowserPtr& browser, const FramePtr&, int64_t query_id, const std::string& request,
                           bool persistent, const QueryCallbackPtr& callback) {
  const std::string path = RequestPath(request);
  const std::vector<Route>& routes = Routes();
  for (size_t i = 0; i < routes.size(); ++i) {
    const Route& route = routes[i];
    if (path != route.path) continue;
    if (!route.cursor_job)
      return CreateAndPostJob(route_jobs_[i], request, callback, persistent, query_id, route.main_thread);
    // A cursor belongs to the page context that opens it.
    const CursorOwner owner{browser ? browser->GetIdentifier() : 0, callback ? callback->ContextId() : 0};
    JobFactory job = [this, owner, make = route.cursor_job](int64_t id, const QueryCallbackPtr& cb, bool,
                                                            bool is_persistent) {
      return make(cursors_, owner, settings_, id, cb, is_persistent);
    };
    return CreateAndPostJob(job, request, callback, persistent, query_id, route.main_thread);
  }
  return false;
}

void DbHandler::OnContextReleased(int browser_id, int32_t context_id) {
  cursors_->ReleaseContext(browser_id, context_id);
}

db::DbEngineSettings DbEngineSettingsFromConfig(const Json& config) {
  db::DbEngineSettings settings;
  if (const Json* drivers = JsonPath(config, "odbc.drivers"); drivers && drivers->is_object()) {
    for (const auto& [driver_id, name] : drivers->items())
      if (auto text = JsonAsText(&name); !text.empty()) settings.odbc_drivers.emplace_back(driver_id, std::move(text));
  }
  settings.jet3_code_page = AnsiCodePageFromConfig(config);
  settings.read_timeout_seconds = std::max(0, SaturatingInt(JsonPathInt(config, "database.readTimeout", 0)));
  return settings;
}

}  // namespace velmora
