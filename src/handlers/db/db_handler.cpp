#include "handlers/db/db_handler.h"

#include <algorithm>

#include "handlers/db/db_jobs.h"
#include "handlers/db/excel_jobs.h"
#include "handlers/db/file_jobs.h"
#include "handlers/db/oss_upload_job.h"

namespace velmora {

const std::vector<TJsDbHandler::TRoute>& TJsDbHandler::Routes() {
  // One line per route: path, job class, runs on the main thread.
  static const std::vector<TRoute> routes = {
      {"korvel/database/test", JobClass<TJsDbTest>(), false},
      {"korvel/database/get", JobClass<TJsDbGet>(), false},
      {"korvel/database/all", JobClass<TJsDbAll>(), false},
      {"korvel/database/define", JobClass<TJsDbDefine>(), false},
      {"korvel/database/select_file", JobClass<TJsDbSelect_File>(), true},
      {"korvel/oss/upload", JobClass<TJsOSS_Upload>(), false},
      {"korvel/excel/select", JobClass<TJSExcelSelectFile>(), true},
      {"korvel/excel/load", JobClass<TJSExcelLoad>(), false},
      {"korvel/unzip", JobClass<TJSUnZipLoad>(), false},
      {"korvel/dir/del", JobClass<TJSDirDel>(), false},
      {"korvel/txt/load", JobClass<TJSTxtLoad>(), false},
      {"korvel/dir/select", JobClass<TJSSelectDir>(), true},
      {"korvel/getFileList", JobClass<TJSGetFileList>(), false},
      {"korvel/getCurrentPath", JobClass<TJSGetCurrentPath>(), false},
      {"korvel/run", JobClass<TJSRun>(), true},
      {"korvel/commonExcelLoad", JobClass<TJSCommonExcelLoad>(), false},
      {"korvel/userConfig/get", JobClass<TJSGetUserConfig>(), false},
      {"korvel/userConfig/set", JobClass<TJSSetUserConfig>(), false},
  };
  return routes;
}

TJsDbHandler::TJsDbHandler(db::TOdbcDriverNames drivers, ThreadPool& pool) : TJsHanderBase(pool) {
  SetOdbcDriverNames(std::move(drivers));
}

bool TJsDbHandler::OnQuery(const BrowserPtr&, const FramePtr&, int64_t query_id, const std::string& request,
                           bool persistent, const CallBackPtr& callback) {
  const std::string path = RequestPath(request);
  for (const TRoute& route : Routes()) {
    if (path == route.path)
      return CreateAndPostJob(route.job, request, callback, persistent, query_id, route.main_thread);
  }
  return false;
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
