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
template <class TJob>
JobFactory Plain(const DbHandlerSettings&) {
  return JobClass<TJob>();
}
template <class TJob>
JobFactory WithDrivers(const DbHandlerSettings& settings) {
  return JobClassWith<TJob>(settings.drivers);
}
template <class TJob>
JobFactory WithFiles(const DbHandlerSettings& settings) {
  return JobClassWith<TJob>(settings.files);
}
template <class TJob>
JobFactory WithWorkbook(const DbHandlerSettings& settings) {
  return JobClassWith<TJob>(settings.workbook);
}

template <class TJob>
TJsDbHandler::CursorJobFactory CursorJobClass() {
  return [](const std::shared_ptr<TCursorRegistry>& cursors, TCursorOwner owner, const DbHandlerSettings& settings,
            int64_t query_id, const CallBackPtr& callback, bool persistent) {
    auto job = std::make_unique<TJob>(query_id, callback, false, persistent, settings.drivers);
    job->Attach(cursors, owner);
    return std::unique_ptr<TJsJob>(std::move(job));
  };
}

}  // namespace

const std::vector<TJsDbHandler::TRoute>& TJsDbHandler::Routes() {
  // One line per route: path, job class with what it is given, runs on the main thread.
  static const std::vector<TRoute> routes = {
      {"korvel/database/test", &WithDrivers<TJsDbTest>, false},
      {"korvel/database/get", &WithDrivers<TJsDbGet>, false},
      {"korvel/database/all", &WithDrivers<TJsDbAll>, false},
      {"korvel/database/define", &WithDrivers<TJsDbDefine>, false},
      {"korvel/database/select_file", &WithFiles<TJsDbSelect_File>, true},
      {"korvel/database/open", nullptr, false, CursorJobClass<TJsDbOpen>()},
      {"korvel/database/fetch", nullptr, false, CursorJobClass<TJsDbFetch>()},
      {"korvel/database/close", nullptr, false, CursorJobClass<TJsDbClose>()},
      {"korvel/oss/upload", &WithFiles<TJsOSS_Upload>, false},
      {"korvel/excel/select", &Plain<TJSExcelSelectFile>, true},
      {"korvel/excel/load", &WithWorkbook<TJSExcelLoad>, false},
      {"korvel/unzip", &WithFiles<TJSUnZipLoad>, false},
      {"korvel/dir/del", &Plain<TJSDirDel>, false},
      {"korvel/txt/load", &Plain<TJSTxtLoad>, false},
      {"korvel/dir/select", &Plain<TJSSelectDir>, true},
      {"korvel/getFileList", &Plain<TJSGetFileList>, false},
      {"korvel/getCurrentPath", &WithFiles<TJSGetCurrentPath>, false},
      {"korvel/run", &WithFiles<TJSRun>, true},
      {"korvel/commonExcelLoad", &WithWorkbook<TJSCommonExcelLoad>, false},
      {"korvel/userConfig/get", &WithFiles<TJSGetUserConfig>, false},
      {"korvel/userConfig/set", &WithFiles<TJSSetUserConfig>, false},
  };
  return routes;
}

TJsDbHandler::TJsDbHandler(db::TOdbcDriverNames drivers, TFileJobContext files, ThreadPool& pool,
                           TCursorRegistry::Clock clock)
    : TJsHanderBase(pool), FCursors(std::make_shared<TCursorRegistry>(std::move(clock), pool)) {
  excel::WorkbookOptions workbook;
  workbook.fallbackCodePage = static_cast<uint32_t>(drivers.jet3CodePage);
  settings_.drivers = std::make_shared<const db::TOdbcDriverNames>(std::move(drivers));
  settings_.files = std::make_shared<const TFileJobContext>(std::move(files));
  settings_.workbook = std::make_shared<const excel::WorkbookOptions>(workbook);
  for (const TRoute& route : Routes()) route_jobs_.push_back(route.job ? route.job(settings_) : JobFactory());
}

bool TJsDbHandler::OnQuery(const BrowserPtr& browser, const FramePtr&, int64_t query_id, const std::string& request,
                           bool persistent, const CallBackPtr& callback) {
  const std::string path = RequestPath(request);
  const std::vector<TRoute>& routes = Routes();
  for (size_t i = 0; i < routes.size(); ++i) {
    const TRoute& route = routes[i];
    if (path != route.path) continue;
    if (!route.cursor_job)
      return CreateAndPostJob(route_jobs_[i], request, callback, persistent, query_id, route.main_thread);
    // A cursor belongs to the page context that opens it.
    const TCursorOwner owner{browser ? browser->GetIdentifier() : 0, callback ? callback->ContextId() : 0};
    JobFactory job = [this, owner, make = route.cursor_job](int64_t id, const CallBackPtr& cb, bool,
                                                            bool is_persistent) {
      return make(FCursors, owner, settings_, id, cb, is_persistent);
    };
    return CreateAndPostJob(job, request, callback, persistent, query_id, route.main_thread);
  }
  return false;
}

void TJsDbHandler::OnContextReleased(int browser_id, int32_t context_id) {
  FCursors->ReleaseContext(browser_id, context_id);
}

db::TOdbcDriverNames OdbcDriverNamesFromConfig(const Json& config) {
  db::TOdbcDriverNames names;
  if (auto v = JsonPathString(config, "odbc.drivers.MySQL"); !v.empty()) names.mysql = v;
  if (auto v = JsonPathString(config, "odbc.drivers.MSSQL"); !v.empty()) names.mssql = v;
  if (auto v = JsonPathString(config, "odbc.drivers.Ora"); !v.empty()) names.oracle = v;
  names.jet3CodePage = AnsiCodePageFromConfig(config);
  names.readTimeoutSeconds = std::max(0, SaturatingInt(JsonPathInt(config, "database.readTimeout", 0)));
  return names;
}

}  // namespace velmora
