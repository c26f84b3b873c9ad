#include "host/handler_registration.h"

#include <memory>

#include "engines/http/simple_http_control.h"
#include "handlers/app/app_handler.h"
#include "handlers/db/db_handler.h"
#include "handlers/db/file_jobs.h"
#include "handlers/mainbench/main_bench_handler.h"
#include "handlers/service/js_service_handler.h"
#include "handlers/simplehttp/js_simple_http_handler.h"
#include "host/korvel_app.h"
#include "host/qr_login_window.h"
#include "host/work_bench.h"

namespace velmora {
namespace {

// The one HTTP engine of the process; stopped by FinalizeServices.
std::shared_ptr<TSimpleHttpControl> gHttpEngine;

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
  if (app.WorkBench()) router.AddHandler(std::make_shared<TJsMainBenchHandler>(app.WorkBench()), false);
  auto appHandler = std::make_shared<TJsAppHandler>(MakeAppFacts(app));
  appHandler->SetQrLoginOpener(OpenQrLoginWindow);
  router.AddHandler(appHandler, false);
  router.AddHandler(std::make_shared<TJsServiceHandler>(), false);
  SetFileJobContext({app.ProgramDir(), app.WorkRoot(), !(app.AppConfig() && JsonPathBool(*app.AppConfig(), "security.ignoreCertificateErrors"))});
  router.AddHandler(std::make_shared<TJsDbHandler>(OdbcDriverNamesFromConfig(app.AppConfig().value_or(Json::object()))), false);
  gHttpEngine = std::make_shared<TSimpleHttpControl>(
      !(app.AppConfig() && JsonPathBool(*app.AppConfig(), "security.ignoreCertificateErrors")));
  router.AddHandler(std::make_shared<TJsSimpleHttpHandler>(gHttpEngine), false);
}

void FinalizeServices() {
  if (gHttpEngine) gHttpEngine->Finalize();
  gHttpEngine.reset();
}

}  // namespace velmora
