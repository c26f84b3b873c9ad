#include "host/korvel_app.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include "common/data_folders.h"
#include "framework/task_runner.h"
#include "host/browser_bootstrap.h"
#include "host/command_line.h"
#include "host/config_text.h"
#include "host/handler_registration.h"
#include "host/installation_record.h"
#include "host/program_paths.h"
#include "host/qr_login_window.h"
#include "host/query_trust.h"
#include "host/server_bench.h"
#include "host/work_bench.h"

namespace velmora {
namespace {

TKorvelApp* gInstance = nullptr;

}  // namespace

TKorvelApp::TKorvelApp(std::vector<std::string> args, std::string programDir, std::string exePath)
    : args_(std::move(args)),
      programDir_(std::move(programDir)),
      exePath_(std::move(exePath)),
      templateDefaults_{{"app", DirToFileUrl(programDir_)}},
      FRouter(TCefMessageRouterBrowserSide::New()) {
  gInstance = this;
}

TKorvelApp::~TKorvelApp() {
  FRouter.reset();
  if (gInstance == this) gInstance = nullptr;
}

TKorvelApp* TKorvelApp::Instance() { return gInstance; }

std::string TKorvelApp::ConfigText(const char* keyPath) const {
  return FAppConfig ? JsonPathString(*FAppConfig, keyPath) : std::string();
}

std::string TKorvelApp::ExpandUrl(const char* keyPath) const {
  return FAppConfig ? velmora::ExpandUrl(*FAppConfig, keyPath, templateDefaults_) : std::string();
}

std::optional<Json> TKorvelApp::GetAccountParam() const {
  if (!FAppConfig) return std::nullopt;
  const Json* v = JsonPath(*FAppConfig, "accountParam");
  return v ? std::optional<Json>(*v) : std::nullopt;
}

std::string TKorvelApp::WorkRoot() const { return velmora::WorkRoot(FAppConfig ? *FAppConfig : Json::object()); }

bool TKorvelApp::InstallUpdateIfAny() {
  TUpdate::TSysInfo info{ConfigText("updateInfo.nsrsbh"), ConfigText("updateInfo.swjgdm"), GetVersion(),
                         GetProductCode()};
  return velmora::InstallUpdateIfAny(*FUpdate, info);
}

void TKorvelApp::BuildTrustedOrigins() {
  auto trusted = std::make_shared<TrustedOrigins>();
  trusted->SetProgramDir(programDir_);
  trustedUrls_ = {GetBenchUrl(), GetServerUrl(), GetQuickLoginUrl(), GetQuickBenchUrl()};
  if (const Json* list = JsonPath(*FAppConfig, "security.trustedOrigins"); list && list->is_array())
    for (const Json& item : *list)
      if (item.is_string()) trustedUrls_.push_back(item.get<std::string>());
  std::erase_if(trustedUrls_, [](const std::string& u) { return u.empty(); });
  for (const std::string& url : trustedUrls_) trusted->AddUrl(url);
  trusted_ = std::move(trusted);
}

std::string TKorvelApp::ExtensionData() const {
  Json data = Json::object();
  data["programDir"] = programDir_;
  data["workRoot"] = WorkRoot();
  data["dataDir"] = WritableDataDir(programDir_);
  data["trustedUrls"] = trustedUrls_;
  // The query benchmark times round trips with a microsecond clock in the page; a page
  // never sees it otherwise.
  if (const gchar* clock = g_getenv("VELMORA_BENCH_CLOCK"); clock && g_strcmp0(clock, "1") == 0)
    data["benchClock"] = true;
  return JsonWrite(data, JsonEscape::Utf8);
}

bool TKorvelApp::Initialze() {
  try {
    FAppConfig = LoadConfigDocument(AppConfigPath(programDir_));
    if (!FAppConfig || !FAppConfig->is_object()) throw std::runtime_error("app.config holds no JSON object");

    UpdateOptions update_options;
    // Seconds; a setting below 1 keeps the default.
    if (const long long seconds = JsonPathInt(*FAppConfig, "update.checkTimeout", 0); seconds >= 1)
      update_options.check_timeout = std::chrono::seconds(std::min<long long>(seconds, 24 * 3600));
    FUpdate = std::make_unique<TUpdate>(programDir_, exePath_, update_options);
    if (InstallUpdateIfAny()) return false;

    RegisterInstallation({GetProductCode(), programDir_, GetProductName(), GetVersion()});
    g_set_application_name(GetProductName().c_str());

    QuickLoginArgs quick = ScanQuickLogin(args_);
    if (quick.quick) {
      FIsQuickLogin = true;
      FParamCookieFile = quick.cookieFile;
    }

    // What the pages and the web process may trust is fixed before the first load.
    BuildTrustedOrigins();
    BrowserBootstrap::SetExtensionData(ExtensionData());
    BrowserBootstrap::SetIgnoreCertificateErrors(JsonPathBool(*FAppConfig, "security.ignoreCertificateErrors"));
    std::vector<std::string> cors;
    if (const Json* list = JsonPath(*FAppConfig, "security.corsAllowlist"); list && list->is_array())
      for (const Json& item : *list)
        if (item.is_string()) cors.push_back(item.get<std::string>());
    BrowserBootstrap::SetCorsAllowlist(cors);
    FRouter->SetQueryFilter(TrustedMainFrameFilter(trusted_));

    workBench_ = std::make_unique<TWorkBench>(FRouter, trusted_);
    workBench_->SetCaption(GetProductName());
    // The server bench starts loading before the workbench's first page.
    auto serverUrl = [this] { return GetServerUrl(); };
    if (JsonPathBool(*FAppConfig, "view.server")) {
      serverBenchBrowser_ = std::make_unique<TServerBenchBrowser>(FRouter, trusted_, serverUrl);
      serverBenchBrowser_->Show();
    } else {
      serverBenchOSR_ = std::make_unique<TServerBenchOSR>(FRouter, trusted_, serverUrl);
      serverBenchOSR_->Load();
    }
    // First show: maximise, then the quick-login or bench page.
    workBench_->Show();

    // Registered on the UI thread's first turn of the loop, after Initialze returned.
    PostTask(ThreadId::UI, [this] { RegisterQueryHandlers(*this); });
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Velmora: start-up stopped: %s\n", e.what());
    return false;
  }
}

void TKorvelApp::Finalize() {
  CloseQrLoginWindow();
  serverBenchOSR_.reset();
  serverBenchBrowser_.reset();
  if (workBench_) {
    workBench_->DetachMainWindow();
    try {
      workBench_.reset();
    } catch (...) {
    }
  }
  if (FRouter) FRouter->CancelPending(nullptr, nullptr);
  FinalizeServices();
}

}  // namespace velmora
