#include "host/startup/korvel_app.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include "common/data_folders.h"
#include "engines/http/simple_http_control.h"
#include "host/browser/browser_bootstrap.h"
#include "host/browser/handler_registration.h"
#include "host/browser/query_trust.h"
#include "host/startup/command_line.h"
#include "host/startup/config_text.h"
#include "host/startup/installation_record.h"
#include "host/startup/program_paths.h"
#include "host/windows/qr_login_window.h"
#include "host/windows/server_bench.h"
#include "host/windows/work_bench.h"

namespace velmora {
namespace {

KorvelApp* g_instance = nullptr;

}  // namespace

KorvelApp::KorvelApp(std::vector<std::string> args, std::string program_dir, std::string exe_path,
                     std::shared_ptr<TaskRunner> ui_runner)
    : args_(std::move(args)),
      program_dir_(std::move(program_dir)),
      exe_path_(std::move(exe_path)),
      template_defaults_{{"app", DirToFileUrl(program_dir_)}},
      ui_runner_(std::move(ui_runner)),
      router_(HostQueryRouter::New(ui_runner_)) {
  g_instance = this;
}

KorvelApp::~KorvelApp() {
  router_.reset();
  if (g_instance == this) g_instance = nullptr;
}

KorvelApp* KorvelApp::Instance() { return g_instance; }

std::string KorvelApp::ConfigText(const char* key_path) const {
  return app_config_ ? JsonPathString(*app_config_, key_path) : std::string();
}

std::string KorvelApp::ExpandUrl(const char* key_path) const {
  return app_config_ ? velmora::ExpandUrl(*app_config_, key_path, template_defaults_) : std::string();
}

std::optional<Json> KorvelApp::GetAccountParam() const {
  if (!app_config_) return std::nullopt;
  const Json* v = JsonPath(*app_config_, "accountParam");
  return v ? std::optional<Json>(*v) : std::nullopt;
}

std::string KorvelApp::WorkRoot() const {
  return velmora::WorkRoot(app_config_ ? *app_config_ : Json::object());
}

bool KorvelApp::InstallUpdateIfAny() {
  Updater::SysInfo info{ConfigText("updateInfo.nsrsbh"), ConfigText("updateInfo.swjgdm"), GetVersion(),
                        GetProductCode()};
  return velmora::InstallUpdateIfAny(*update_, info);
}

void KorvelApp::BuildTrustedOrigins() {
  auto trusted = std::make_shared<TrustedOrigins>();
  trusted->SetProgramDir(program_dir_);
  trusted_urls_ = {GetBenchUrl(), GetServerUrl(), GetQuickLoginUrl(), GetQuickBenchUrl()};
  if (const Json* list = JsonPath(*app_config_, "security.trustedOrigins"); list && list->is_array())
    for (const Json& item : *list)
      if (item.is_string()) trusted_urls_.push_back(item.get<std::string>());
  std::erase_if(trusted_urls_, [](const std::string& u) { return u.empty(); });
  for (const std::string& url : trusted_urls_) trusted->AddUrl(url);
  trusted_ = std::move(trusted);
}

std::string KorvelApp::ExtensionData() const {
  Json data = Json::object();
  data["programDir"] = program_dir_;
  data["workRoot"] = WorkRoot();
  data["dataDir"] = WritableDataDir(program_dir_);
  data["trustedUrls"] = trusted_urls_;
  // The query benchmark times round trips with a microsecond clock in the page; a page
  // never sees it otherwise.
  if (const gchar* clock = g_getenv("VELMORA_BENCH_CLOCK"); clock && g_strcmp0(clock, "1") == 0)
    data["benchClock"] = true;
  return JsonWrite(data, JsonEscape::kUtf8);
}

bool KorvelApp::Initialize() {
  try {
    app_config_ = LoadConfigDocument(AppConfigPath(program_dir_));
    if (!app_config_ || !app_config_->is_object())
      throw std::runtime_error("app.config holds no JSON object");

    UpdateOptions update_options;
    // Seconds; a setting below 1 keeps the default.
    if (const long long seconds = JsonPathInt(*app_config_, "update.checkTimeout", 0); seconds >= 1)
      update_options.check_timeout = std::chrono::seconds(std::min<long long>(seconds, 24 * 3600));
    update_ = std::make_unique<Updater>(program_dir_, exe_path_, update_options);
    if (InstallUpdateIfAny()) return false;

    RegisterInstallation({GetProductCode(), program_dir_, GetProductName(), GetVersion()});
    g_set_application_name(GetProductName().c_str());

    QuickLoginArgs quick = ScanQuickLogin(args_);
    if (quick.quick) {
      is_quick_login_ = true;
      param_cookie_file_ = quick.cookie_file;
    }

    // What the pages and the web process may trust is fixed before the first load.
    BuildTrustedOrigins();
    BrowserBootstrap::SetExtensionData(ExtensionData());
    BrowserBootstrap::SetIgnoreCertificateErrors(
        JsonPathBool(*app_config_, "security.ignoreCertificateErrors"));
    std::vector<std::string> cors;
    if (const Json* list = JsonPath(*app_config_, "security.corsAllowlist"); list && list->is_array())
      for (const Json& item : *list)
        if (item.is_string()) cors.push_back(item.get<std::string>());
    BrowserBootstrap::SetCorsAllowlist(cors);
    router_->SetQueryFilter(TrustedMainFrameFilter(trusted_));

    work_bench_ = std::make_unique<WorkBench>(router_, trusted_);
    work_bench_->SetCaption(GetProductName());
    // The server bench starts loading before the workbench's first page.
    auto server_url = [this] { return GetServerUrl(); };
    if (JsonPathBool(*app_config_, "view.server")) {
      server_bench_browser_ = std::make_unique<ServerBenchBrowser>(router_, trusted_, server_url);
      server_bench_browser_->Show();
    } else {
      server_bench_osr_ = std::make_unique<ServerBenchOffscreen>(router_, trusted_, server_url);
      server_bench_osr_->Load();
    }
    // First show: maximise, then the quick-login or bench page.
    work_bench_->Show();

    // Registered on the UI thread's first turn of the loop, after Initialize returned.
    ui_runner_->PostTask([this] { http_engine_ = RegisterQueryHandlers(*this); });
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Velmora: start-up stopped: %s\n", e.what());
    return false;
  }
}

void KorvelApp::Finalize() {
  CloseQrLoginWindow();
  server_bench_osr_.reset();
  server_bench_browser_.reset();
  if (work_bench_) {
    work_bench_->DetachMainWindow();
    try {
      work_bench_.reset();
    } catch (...) {
    }
  }
  if (router_) router_->CancelPending(nullptr, nullptr);
  if (http_engine_) http_engine_->Finalize();
  http_engine_.reset();
}

}  // namespace velmora
