#include "host/handler_registration.h"

#include <memory>

#include "handlers/app/app_handler.h"
#include "handlers/db/db_handler.h"
#include "host/korvel_app.h"

namespace velmora {
namespace {

std::shared_ptr<const AppFacts> MakeAppFacts(const TKorvelApp& app) {
  auto facts = std::make_shared<AppFacts>();
  facts->productName = app.GetProductName();
  facts->accountParam = app.GetAccountParam();
  facts->exeDir = app.ProgramDir();
  return facts;
}

}  // namespace

void RegisterQueryHandlers(TKorvelApp& app) {
  auto& router = *app.Router();
  // main bench: comes with the workbench window's routes.
  router.AddHandler(std::make_shared<TJsAppHandler>(MakeAppFacts(app)), false);
  // service relay, database, HTTP: one line each when their handlers land.
  router.AddHandler(std::make_shared<TJsDbHandler>(OdbcDriverNamesFromConfig(app.AppConfig().value_or(Json::object()))), false);
}

void FinalizeServices() {}

}  // namespace velmora
