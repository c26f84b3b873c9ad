// WorkBench: the main window, a borderless BaseForm filled by the browser of the bench
// page. It maximises itself at first show and then loads the quick-login or bench page;
// quick login sets the cookie file's cookies on the first finished load of the
// quick-login page. Closing it (or its browser closing) ends the message loop. Owns its
// BrowserView and actions; serves the main-bench routes as MainBenchWindow.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "handlers/mainbench/main_bench_window.h"
#include "host/browser/browser_view.h"
#include "host/cookies/cookie_store.h"
#include "host/windows/base_form.h"
#include "host/windows/bench_actions.h"
#include "host/windows/crash_recovery.h"

namespace velmora {

class WorkBench final : public BaseForm, public MainBenchWindow {
 public:
  WorkBench(std::shared_ptr<HostQueryRouter> router, std::shared_ptr<const TrustedOrigins> trusted);
  ~WorkBench() override;

  void SetCaption(const std::string& caption);
  // Before the first show the address waits until the window has been maximised; the
  // application's choice (quick login or bench) wins over it then.
  void LoadUrl(const std::string& url);
  // First show: maximise, then load the first page, then show the visible server bench.
  void Show();
  // Brings the window to the front (after a QR login).
  void Present();
  // Detaches the window from ending the message loop (shut-down destroys it on purpose).
  void DetachMainWindow();

  BrowserView& Browser() { return *browser_; }

  // MainBenchWindow
  BenchWindowState WindowState() const override { return State(); }
  void CloseWindow() override;
  void MinimizeWindow() override;
  void MaximizeWindow() override { Maximize(); }
  void RestoreWindow() override { Restore(); }
  void BeginMove() override;

 private:
  static void OnDestroy(GtkWidget*, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void OnViewClose(WebKitWebView*, gpointer self);
  static void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer self);
  void LoadBench();
  void Reload();
  void QuickLogin(const std::string& frame_url);

  std::unique_ptr<BrowserView> browser_;
  std::unique_ptr<CrashRecovery> crash_recovery_;
  std::unique_ptr<BenchActions> actions_;
  std::string pending_url_;
  bool shown_ = false;
  bool main_window_ = true;
  guint load_bench_source_ = 0;
  CookieStore cookies_;  // quick login's cookies
};

}  // namespace velmora
