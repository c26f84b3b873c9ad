#include "host/browser/browser_bootstrap.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "host/browser/inspector_relay.h"
#include "host/startup/command_line.h"

namespace velmora {
namespace {

struct State {
  GObjectPtr<WebKitWebContext> context;
  std::string extension_dir;
  std::string extension_data = "{}";
  int port = 0;
  std::unique_ptr<InspectorRelay> inspector;
  std::vector<std::string> cors_allowlist;
};

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.' || c == '*';
}

State& TheState() {
  static State s;
  return s;
}

// WebKit's inspector server, reached only through the relay on the user's port. Must
// run before the web context exists: WebKit reads its address from the environment then.
bool StartInspector(State& s) {
  const std::optional<int> backend = InspectorRelay::FreeBlockedPort();
  if (!backend) {
    std::fprintf(stderr,
                 "Velmora: --remote-debugging-port: no port is free for the inspector; it stays off\n");
    return false;
  }
  auto relay = std::make_unique<InspectorRelay>(s.port, *backend);
  std::string error;
  if (!relay->Start(error)) {
    std::fprintf(
        stderr,
        "Velmora: --remote-debugging-port: cannot listen on 127.0.0.1:%d (%s); the inspector stays off\n",
        s.port, error.c_str());
    return false;
  }
  const std::string server = "127.0.0.1:" + std::to_string(*backend);
  setenv("WEBKIT_INSPECTOR_HTTP_SERVER", server.c_str(), 1);
  s.inspector = std::move(relay);
  std::fprintf(
      stderr,
      "Velmora: the inspector is open on http://127.0.0.1:%d/ : any program of this user can control the "
      "pages through it (web pages cannot)\n",
      s.port);
  return true;
}

// Without a GPU (no render node: a virtual display, a remote session) WebKit's GPU
// rasterization runs on Mesa's software renderer, several threads and about 80 MB of the
// web process for what Skia's own CPU rasterizer paints with less of both. A GPU, or the
// variable already set by the user, leaves WebKit's choice alone. Must run before the
// web context exists: the web process inherits the environment.
bool HasGpuRenderNode() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

void PreferCpuRasterWithoutGpu() {
  if (std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING")) return;
  if (!HasGpuRenderNode()) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace

bool BrowserBootstrap::Initialize(const std::vector<std::string>& args, const std::string& program_dir) {
  State& s = TheState();
  if (s.context) return true;
  // Only the switch opens the inspector, and only behind the relay: a server named in the
  // environment this program was started with would check no origin.
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  unsetenv("WEBKIT_INSPECTOR_SERVER");
  s.port = ScanRemoteDebuggingPort(args);
  if (s.port > 0 && !StartInspector(s)) s.port = 0;
  PreferCpuRasterWithoutGpu();
  s.extension_dir = program_dir + "/render";
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
  webkit_website_data_manager_set_tls_errors_policy(data.get(), WEBKIT_TLS_ERRORS_POLICY_FAIL);
  s.context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  const gchar* languages[] = {"zh-CN", nullptr};
  webkit_web_context_set_preferred_languages(s.context.get(), languages);
  webkit_web_context_set_cache_model(s.context.get(), WEBKIT_CACHE_MODEL_WEB_BROWSER);
  g_signal_connect(s.context.get(), "initialize-web-extensions", G_CALLBACK(OnInitializeWebExtensions),
                   nullptr);
  return true;
}

void BrowserBootstrap::Shutdown() {
  TheState().context.reset();
  TheState().inspector.reset();
}

WebKitWebContext* BrowserBootstrap::Context() { return TheState().context.get(); }

int BrowserBootstrap::RemoteDebuggingPort() { return TheState().port; }

void BrowserBootstrap::SetExtensionData(std::string json) { TheState().extension_data = std::move(json); }

void BrowserBootstrap::SetIgnoreCertificateErrors(bool ignore) {
  if (!Context()) return;
  webkit_website_data_manager_set_tls_errors_policy(
      webkit_web_context_get_website_data_manager(Context()),
      ignore ? WEBKIT_TLS_ERRORS_POLICY_IGNORE : WEBKIT_TLS_ERRORS_POLICY_FAIL);
}

bool BrowserBootstrap::IsCorsPattern(std::string_view pattern) {
  const size_t sep = pattern.find("://");
  if (sep == 0 || sep == std::string_view::npos) return false;
  for (char c : pattern.substr(0, sep))
    if (!IsSchemeChar(c)) return false;
  const std::string_view rest = pattern.substr(sep + 3);
  const size_t slash = rest.find('/');
  // A host and a path: WebKit would read a missing part as "any".
  return slash != std::string_view::npos && slash > 0;
}

void BrowserBootstrap::SetCorsAllowlist(const std::vector<std::string>& patterns) {
  State& s = TheState();
  s.cors_allowlist.clear();
  for (const std::string& pattern : patterns) {
    if (IsCorsPattern(pattern)) {
      s.cors_allowlist.push_back(pattern);
    } else {
      std::fprintf(
          stderr,
          "Velmora: security.corsAllowlist: \"%s\" refused: a pattern needs a scheme, a host and a path "
          "(scheme://host/path)\n",
          pattern.c_str());
    }
  }
}

void BrowserBootstrap::ApplyViewPolicy(WebKitWebView* view) {
  const State& s = TheState();
  if (s.cors_allowlist.empty()) return;
  std::vector<const gchar*> list;
  for (const std::string& pattern : s.cors_allowlist) list.push_back(pattern.c_str());
  list.push_back(nullptr);
  webkit_web_view_set_cors_allowlist(view, list.data());
}

void BrowserBootstrap::OnInitializeWebExtensions(WebKitWebContext* context, gpointer) {
  State& s = TheState();
  webkit_web_context_set_web_extensions_directory(context, s.extension_dir.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new_string(s.extension_data.c_str()));
}

GObjectPtr<WebKitSettings> BrowserBootstrap::AppPageSettings() {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  // The browser's own wall between origins stays up: the native functions of a trusted
  // page must not be reachable from frames of other origins, nor local files from file pages.
  webkit_settings_set_allow_file_access_from_file_urls(settings.get(), FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings.get(), FALSE);
  // A page restored from the back/forward cache would keep functions whose context was
  // already released (modules freed, queries cancelled): every visit loads afresh.
  webkit_settings_set_enable_page_cache(settings.get(), FALSE);
  // Scripts reach the system clipboard only through the user's own gestures (WebKit's
  // default): a frame of any origin inside a page could otherwise read what the user copied.
  webkit_settings_set_javascript_can_access_clipboard(settings.get(), FALSE);
  webkit_settings_set_enable_developer_extras(settings.get(), RemoteDebuggingPort() > 0);
  // Without a GPU the compositor's GL runs on Mesa's software renderer, a thread busy at
  // every frame; painting without compositing gives the same pixels for less.
  if (!HasGpuRenderNode()) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  return settings;
}

}  // namespace velmora
