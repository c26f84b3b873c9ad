#include "handlers/db/db_handler.h"

#include <algorithm>

#include "handlers/db/db_routes.h"
#include "handlers/files/file_routes.h"
#include "handlers/upload/upload_routes.h"
#include "handlers/workbook/workbook_routes.h"

namespace velmora {

DbHandler::DbHandler(std::shared_ptr<TaskRunner> ui_thread, db::DbEngineSettings database,
                     FileJobContext files, ThreadPool& pool, CursorRegistry::Clock clock)
    : JobHandler(pool, ui_thread),
      cursors_(std::make_shared<CursorRegistry>(std::move(clock), pool, ui_thread)) {
  excel::WorkbookOptions workbook;
  workbook.fallback_code_page = static_cast<uint32_t>(database.jet3_code_page);
  auto shared_files = std::make_shared<const FileJobContext>(std::move(files));
  AddRoutes(DbRoutes(),
            std::make_shared<const DbRouteSettings>(DbRouteSettings{
                std::make_shared<const db::DbEngineSettings>(std::move(database)), shared_files, cursors_}));
  AddRoutes(UploadRoutes(), shared_files);
  AddRoutes(WorkbookRoutes(), std::make_shared<const excel::WorkbookOptions>(workbook));
  AddRoutes(FileRoutes(), shared_files);
}

void DbHandler::OnContextReleased(int browser_id, int32_t context_id) {
  cursors_->ReleaseContext(browser_id, context_id);
}

db::DbEngineSettings DbEngineSettingsFromConfig(const Json& config) {
  db::DbEngineSettings settings;
  if (const Json* drivers = JsonPath(config, "odbc.drivers"); drivers && drivers->is_object()) {
    for (const auto& [driver_id, name] : drivers->items())
      if (auto text = JsonAsText(&name); !text.empty())
        settings.odbc_drivers.emplace_back(driver_id, std::move(text));
  }
  settings.jet3_code_page = AnsiCodePageFromConfig(config);
  settings.read_timeout_seconds = std::max(0, SaturatingInt(JsonPathInt(config, "database.readTimeout", 0)));
  return settings;
}

}  // namespace velmora
