#include "host/handler_registration.h"

#include <memory>

#include "engines/http/simple_http_control.h"
#include "handlers/db/db_handler.h"
#include "host/korvel_app.h"
#include "host/query_handlers.h"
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
  const bool verify = !(app.AppConfig() && JsonPathBool(*app.AppConfig(), "security.ignoreCertificateErrors"));
  gHttpEngine = std::make_shared<TSimpleHttpControl>(verify);
  TQueryHandlerSetup setup;
  setup.mainBench = app.WorkBench();
  setup.facts = MakeAppFacts(app);
  setup.qrLoginOpener = OpenQrLoginWindow;
  setup.files = {app.ProgramDir(), app.WorkRoot(), verify};
  if (app.AppConfig()) {
    // Seconds; a setting below 1 keeps the default.
    const auto seconds = [&](const char* path, int fallback) {
      const long long value = JsonPathInt(*app.AppConfig(), path, fallback);
      return value >= 1 ? SaturatingInt(value) : fallback;
    };
    setup.files.uploadConnectTimeout = seconds("upload.connectTimeout", setup.files.uploadConnectTimeout);
    setup.files.uploadStallTimeout = seconds("upload.stallTimeout", setup.files.uploadStallTimeout);
  }
  setup.odbcDrivers = OdbcDriverNamesFromConfig(app.AppConfig().value_or(Json::object()));
  setup.httpEngine = gHttpEngine;
  auto& router = *app.Router();
  for (const HandlerPtr& handler : MakeQueryHandlers(setup)) router.AddHandler(handler, false);
}

void FinalizeServices() {
  if (gHttpEngine) gHttpEngine->Finalize();
  gHttpEngine.reset();
}

}  // namespace velmora
