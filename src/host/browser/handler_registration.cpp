#include "host/browser/handler_registration.h"

#include <climits>
#include <memory>
#include <optional>

#include "engines/http/simple_http_control.h"
#include "handlers/db/db_handler.h"
#include "host/browser/query_handlers.h"
#include "host/startup/korvel_app.h"
#include "host/windows/qr_login_window.h"
#include "host/windows/work_bench.h"

namespace velmora {
namespace {

std::shared_ptr<const AppFacts> MakeAppFacts(const KorvelApp& app) {
  auto facts = std::make_shared<AppFacts>();
  facts->product_name = app.GetProductName();
  facts->account_param = app.GetAccountParam();
  facts->exe_dir = app.ProgramDir();
  return facts;
}

// "http.maxBodyBytes" (bytes) and "http.totalTimeout" (seconds); a value below 1 keeps
// the default.
http::SimpleHttpControl::Limits HttpLimitsFromConfig(const std::optional<Json>& config) {
  http::SimpleHttpControl::Limits limits;
  if (!config) return limits;
  if (const long long bytes = JsonPathInt(*config, "http.maxBodyBytes"); bytes >= 1)
    limits.max_body_bytes = bytes;
  if (const long long seconds = JsonPathInt(*config, "http.totalTimeout"); seconds >= 1) {
    limits.total_timeout_ms = SaturatingInt(seconds > LLONG_MAX / 1000 ? LLONG_MAX : seconds * 1000);
  }
  return limits;
}

}  // namespace

std::shared_ptr<http::SimpleHttpControl> RegisterQueryHandlers(KorvelApp& app) {
  const bool verify =
      !(app.AppConfig() && JsonPathBool(*app.AppConfig(), "security.ignoreCertificateErrors"));
  auto http_engine = std::make_shared<http::SimpleHttpControl>(verify, HttpLimitsFromConfig(app.AppConfig()));
  QueryHandlerSetup setup;
  setup.ui_runner = app.UiRunner();
  setup.main_bench = app.MainWindow();
  setup.facts = MakeAppFacts(app);
  setup.qr_login_opener = OpenQrLoginWindow;
  setup.files = {app.ProgramDir(), app.WorkRoot(), verify};
  if (app.AppConfig()) {
    // Seconds; a setting below 1 keeps the default.
    const auto seconds = [&](const char* path, int fallback) {
      const long long value = JsonPathInt(*app.AppConfig(), path, fallback);
      return value >= 1 ? SaturatingInt(value) : fallback;
    };
    setup.files.upload_connect_timeout = seconds("upload.connectTimeout", setup.files.upload_connect_timeout);
    setup.files.upload_stall_timeout = seconds("upload.stallTimeout", setup.files.upload_stall_timeout);
  }
  setup.database = DbEngineSettingsFromConfig(app.AppConfig().value_or(Json::object()));
  setup.http_engine = http_engine;
  auto& router = *app.Router();
  for (const HandlerPtr& handler : MakeQueryHandlers(setup)) router.AddHandler(handler, false);
  return http_engine;
}

}  // namespace velmora
