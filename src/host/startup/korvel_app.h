// KorvelApp: the host's application object. Owns the configuration document (written
// once by Initialize, then only read, from any thread), the browser-side router, the
// update object, the trusted origins and the windows start-up creates.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json_text.h"
#include "common/origin.h"
#include "framework/task_runner.h"
#include "host/startup/url_template.h"
#include "host/update/update.h"
#include "router/query_router.h"

namespace velmora {

class WorkBench;
class ServerBenchBrowser;
class ServerBenchOffscreen;
namespace http {
class SimpleHttpControl;
}  // namespace http

class KorvelApp {
 public:
  // Create: the router only; reads nothing. ui_runner: the UI thread's runner (the
  // router's, start-up's later steps', and the handlers' routes that run on the UI thread).
  KorvelApp(std::vector<std::string> args, std::string program_dir, std::string exe_path,
            std::shared_ptr<TaskRunner> ui_runner);
  // Destroy: releases the router (after Finalize).
  ~KorvelApp();
  KorvelApp(const KorvelApp&) = delete;
  KorvelApp& operator=(const KorvelApp&) = delete;

  // The process's single instance (null outside main's lifetime of the object).
  static KorvelApp* Instance();

  // The start-up sequence; true = run the message loop. Any error: false, silently.
  bool Initialize();
  // The shut-down sequence; skips whatever was never created.
  void Finalize();

  std::string GetServerUrl() const { return ExpandUrl("url.server"); }
  std::string GetBenchUrl() const { return ExpandUrl("url.bench"); }
  std::string GetQuickLoginUrl() const { return ExpandUrl("url.quick.login"); }
  std::string GetQuickBenchUrl() const { return ExpandUrl("url.quick.bench"); }
  std::string GetVersion() const { return ConfigText("version"); }
  std::string GetProductCode() const { return ConfigText("productCode"); }
  std::string GetProductName() const { return ConfigText("productName"); }
  // The value at "accountParam", or none.
  std::optional<Json> GetAccountParam() const;

  bool IsQuickLogin() const { return is_quick_login_; }
  void SetIsQuickLogin(bool quick) { is_quick_login_ = quick; }
  const std::string& ParamCookieFile() const { return param_cookie_file_; }
  const std::optional<Json>& AppConfig() const { return app_config_; }
  const std::shared_ptr<HostQueryRouter>& Router() const { return router_; }
  const std::shared_ptr<TaskRunner>& UiRunner() const { return ui_runner_; }
  const std::string& ProgramDir() const { return program_dir_; }
  // "workDir" of the configuration, else the per-user data folder.
  std::string WorkRoot() const;
  const std::shared_ptr<const TrustedOrigins>& Trusted() const { return trusted_; }
  WorkBench* MainWindow() const { return work_bench_.get(); }
  // True when start-up ended because the update library started an online upgrade.
  bool UpdateStarted() const { return update_ && update_->Updating(); }

 private:
  std::string ExpandUrl(const char* key_path) const;
  std::string ConfigText(const char* key_path) const;
  bool InstallUpdateIfAny();
  void BuildTrustedOrigins();
  std::string ExtensionData() const;

  std::vector<std::string> args_;
  std::string program_dir_;
  std::string exe_path_;
  TemplateDefaults template_defaults_;
  std::shared_ptr<TaskRunner> ui_runner_;
  std::optional<Json> app_config_;
  std::shared_ptr<HostQueryRouter> router_;
  bool is_quick_login_ = false;
  std::string param_cookie_file_;
  std::unique_ptr<Updater> update_;
  std::shared_ptr<const TrustedOrigins> trusted_;
  std::vector<std::string> trusted_urls_;
  std::unique_ptr<WorkBench> work_bench_;
  std::unique_ptr<ServerBenchBrowser> server_bench_browser_;
  std::unique_ptr<ServerBenchOffscreen> server_bench_osr_;
  std::shared_ptr<http::SimpleHttpControl>
      http_engine_;  // the HTTP handlers' engine, from their registration
};

}  // namespace velmora
