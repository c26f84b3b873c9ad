// Start of the embedded browser in the host: the one WebKitWebContext all windows share
// (ephemeral data manager, zh-CN, extension folder <program>/render/), the remote
// debugging port and the certificate policy. A process-wide single instance, created
// once on the main thread before any window.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "framework/gobject_ptr.h"

namespace velmora {

class BrowserBootstrap {
 public:
  // Scans args for "--remote-debugging-port" and, when it gives a port, starts the
  // inspector: WebKit's inspector server (WEBKIT_INSPECTOR_HTTP_SERVER, exported before
  // the context exists) behind an InspectorRelay on 127.0.0.1:<port>.
  // Returns false when the browser cannot be started (no display).
  static bool Initialize(const std::vector<std::string>& args, const std::string& program_dir);
  static void Shutdown();

  // The shared context (null before Initialize).
  static WebKitWebContext* Context();
  // 0 when the developer tools are not available.
  static int RemoteDebuggingPort();

  // What the web process extension receives at its start (a JSON text); must be set
  // before the first page loads.
  static void SetExtensionData(std::string json);
  // Certificate errors fail the load unless ignore is true.
  static void SetIgnoreCertificateErrors(bool ignore);

  // Settings for windows showing the application's own pages: same-origin protection
  // on, no file access from file URLs, no back/forward cache, developer extras when a
  // debugging port is set.
  static GObjectPtr<WebKitSettings> AppPageSettings();

  // URL patterns ("scheme://host/path", "*" as a wildcard) whose resources pages of
  // every frame may read across origins. A pattern without a scheme, a host or a path
  // is refused with a line on stderr. Set before the first view exists.
  static void SetCorsAllowlist(const std::vector<std::string>& patterns);
  static bool IsCorsPattern(std::string_view pattern);
  // What every view of the program gets besides its settings (the CORS allowlist).
  static void ApplyViewPolicy(WebKitWebView* view);

 private:
  static void OnInitializeWebExtensions(WebKitWebContext* context, gpointer);
};

}  // namespace velmora
