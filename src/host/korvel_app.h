// TKorvelApp: the host's application object. Owns the configuration document (written
// once by Initialze, then only read, from any thread), the browser-side router, the
// update object, the trusted origins and the windows start-up creates.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json_text.h"
#include "common/origin.h"
#include "host/update.h"
#include "host/url_template.h"
#include "router/message_router_browser_side.h"

namespace velmora {

class TWorkBench;
class TServerBenchBrowser;
class TServerBenchOSR;

class TKorvelApp {
 public:
  // Create: the router only; reads nothing.
  TKorvelApp(std::vector<std::string> args, std::string programDir, std::string exePath);
  // Destroy: releases the router (after Finalize).
  ~TKorvelApp();
  TKorvelApp(const TKorvelApp&) = delete;
  TKorvelApp& operator=(const TKorvelApp&) = delete;

  // The process's single instance (null outside main's lifetime of the object).
  static TKorvelApp* Instance();

  // The start-up sequence; true = run the message loop. Any error: false, silently.
  bool Initialze();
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

  bool IsQuickLogin() const { return FIsQuickLogin; }
  void SetIsQuickLogin(bool quick) { FIsQuickLogin = quick; }
  const std::string& ParamCookieFile() const { return FParamCookieFile; }
  const std::optional<Json>& AppConfig() const { return FAppConfig; }
  const std::shared_ptr<TCefMessageRouterBrowserSide>& Router() const { return FRouter; }
  const std::string& ProgramDir() const { return programDir_; }
  // "workDir" of the configuration, else the per-user data folder.
  std::string WorkRoot() const;
  const std::shared_ptr<const TrustedOrigins>& Trusted() const { return trusted_; }
  TWorkBench* WorkBench() const { return workBench_.get(); }
  // True when start-up ended because the update library started an online upgrade.
  bool UpdateStarted() const { return FUpdate && FUpdate->Updating(); }

 private:
  std::string ExpandUrl(const char* keyPath) const;
  std::string ConfigText(const char* keyPath) const;
  bool InstallUpdateIfAny();
  void BuildTrustedOrigins();
  std::string ExtensionData() const;

  std::vector<std::string> args_;
  std::string programDir_;
  std::string exePath_;
  TemplateDefaults templateDefaults_;
  std::optional<Json> FAppConfig;
  std::shared_ptr<TCefMessageRouterBrowserSide> FRouter;
  bool FIsQuickLogin = false;
  std::string FParamCookieFile;
  std::unique_ptr<TUpdate> FUpdate;
  std::shared_ptr<const TrustedOrigins> trusted_;
  std::vector<std::string> trustedUrls_;
  std::unique_ptr<TWorkBench> workBench_;
  std::unique_ptr<TServerBenchBrowser> serverBenchBrowser_;
  std::unique_ptr<TServerBenchOSR> serverBenchOSR_;
};

}  // namespace velmora
