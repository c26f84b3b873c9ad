#include "handlers/db/db_handler.h"

#include <algorithm>

#include "handlers/db/db_routes.h"
#include "handlers/files/file_routes.h"
#include "handlers/upload/upload_routes.h"
#include "handlers/workbook/workbook_routes.h"

namespace velmora {

DbHandler::DbHandler(std::shared_ptr<TaskRunner> ui_thread, db::OdbcDriverNames drivers, FileJobContext files,
                     ThreadPool& pool, CursorRegistry::Clock clock)
    : JobHandler(pool, std::move(ui_thread)), cursors_(std::make_shared<CursorRegistry>(std::move(clock), pool)) {
  excel::WorkbookOptions workbook;
  workbook.fallback_code_page = static_cast<uint32_t>(drivers.jet3_code_page);
  auto shared_files = std::make_shared<const FileJobContext>(std::move(files));
  AddRoutes(DbRoutes(), std::make_shared<const DbRouteSettings>(DbRouteSettings{
                            std::make_shared<const db::OdbcDriverNames>(std::move(drivers)), shared_files, cursors_}));
  AddRoutes(UploadRoutes(), shared_files);
  AddRoutes(WorkbookRoutes(), std::make_shared<const excel::WorkbookOptions>(workbook));
  AddRoutes(FileRoutes(), shared_files);
}

void DbHandler::OnContextReleased(int browser_id, int32_t context_id) {
  cursors_->ReleaseContext(browser_id, context_id);
}

db::OdbcDriverNames OdbcDriverNamesFromConfig(const Json& config) {
  db::OdbcDriverNames names;
  if (auto v = JsonPathString(config, "odbc.drivers.MySQL"); !v.empty()) names.mysql = v;
  if (auto v = JsonPathString(config, "odbc.drivers.MSSQL"); !v.empty()) names.mssql = v;
  if (auto v = JsonPathString(config, "odbc.drivers.Ora"); !v.empty()) names.oracle = v;
  names.jet3_code_page = AnsiCodePageFromConfig(config);
  names.read_timeout_seconds = std::max(0, SaturatingInt(JsonPathInt(config, "database.readTimeout", 0)));
  return names;
}

}  // namespace velmora
