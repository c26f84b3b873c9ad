#include "host/windows/work_bench.h"

#include <cstdio>
#include <exception>

#include "framework/gobject_ptr.h"
#include "host/browser/browser_bootstrap.h"
#include "host/startup/config_text.h"
#include "host/startup/korvel_app.h"
#include "host/windows/server_bench.h"

// Last: the X11 headers it pulls in define macros (Status, None) that other headers use as names.
#include <gdk/gdkx.h>

namespace velmora {

WorkBench::WorkBench(std::shared_ptr<HostQueryRouter> router, std::shared_ptr<const TrustedOrigins> trusted)
    : browser_(std::make_unique<BrowserView>(std::move(router), std::move(trusted))) {
  gtk_window_set_title(Window(), "Velmora(v1.0)");
  gtk_window_set_default_size(Window(), 1170, 727);
  gtk_window_set_position(Window(), GTK_WIN_POS_CENTER);
  SetContent(browser_->Widget());
  actions_ = std::make_unique<BenchActions>(Window(), browser_->View(), [this] { Reload(); });
  crash_recovery_ = std::make_unique<CrashRecovery>(browser_->View());
  g_signal_connect(Window(), "destroy", G_CALLBACK(OnDestroy), this);
  g_signal_connect(browser_->View(), "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(browser_->View(), "close", G_CALLBACK(OnViewClose), this);
  if (WebKitWebContext* context = BrowserBootstrap::Context())
    g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), this);
}

WorkBench::~WorkBench() {
  DetachMainWindow();
  if (load_bench_source_) g_source_remove(load_bench_source_);
  if (WebKitWebContext* context = BrowserBootstrap::Context())
    g_signal_handlers_disconnect_by_data(context, this);
  g_signal_handlers_disconnect_by_data(browser_->View(), this);
  actions_.reset();
  gtk_widget_destroy(GTK_WIDGET(Window()));
  crash_recovery_.reset();
  browser_.reset();
}

void WorkBench::SetCaption(const std::string& caption) { gtk_window_set_title(Window(), caption.c_str()); }

void WorkBench::LoadUrl(const std::string& url) {
  if (shown_)
    browser_->Load(url);
  else
    pending_url_ = url;
}

void WorkBench::Show() {
  gtk_widget_show_all(GTK_WIDGET(Window()));
  if (shown_) return;
  shown_ = true;
  Maximize();
  // The first page loads on a later turn of the loop, after the maximise was handled.
  load_bench_source_ = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer self) -> gboolean {
        auto* bench = static_cast<WorkBench*>(self);
        bench->load_bench_source_ = 0;
        bench->LoadBench();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void WorkBench::LoadBench() {
  std::string url = pending_url_;
  if (const KorvelApp* app = KorvelApp::Instance())
    url = app->IsQuickLogin() ? app->GetQuickLoginUrl() : app->GetBenchUrl();
  browser_->Load(url);
  if (ServerBenchBrowser* server = ServerBenchBrowser::Current()) server->Show(Window());
}

void WorkBench::Present() {
  gtk_widget_show(GTK_WIDGET(Window()));
  gtk_window_deiconify(Window());
  // Outside any event of ours (a request from another process) the window manager's
  // focus-stealing rule would refuse a present without a time: the X server's is one
  // it accepts.
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(Window()));
  if (window && GDK_IS_X11_WINDOW(window)) time = gdk_x11_get_server_time(window);
  gtk_window_present_with_time(Window(), time);
}

void WorkBench::Reload() {
  webkit_web_view_reload_bypass_cache(browser_->View());
  if (ServerBenchOffscreen* server = ServerBenchOffscreen::Current()) server->Reload();
}

void WorkBench::DetachMainWindow() { main_window_ = false; }

void WorkBench::CloseWindow() {
  g_idle_add(
      [](gpointer window) -> gboolean {
        gtk_window_close(GTK_WINDOW(window));
        return G_SOURCE_REMOVE;
      },
      Window());
}

void WorkBench::MinimizeWindow() { Minimize(); }

void WorkBench::BeginMove() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(Window()));
  if (!gdk_window) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(Window(), 1, x, y, gtk_get_current_event_time());
}

void WorkBench::OnDestroy(GtkWidget*, gpointer self) {
  if (static_cast<WorkBench*>(self)->main_window_ && gtk_main_level() > 0) gtk_main_quit();
}

void WorkBench::OnViewClose(WebKitWebView*, gpointer self) {
  // The page closed its own browser: the main window goes, and the program with it.
  gtk_window_close(static_cast<WorkBench*>(self)->Window());
}

void WorkBench::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const gchar* uri = webkit_web_view_get_uri(view);
  static_cast<WorkBench*>(self)->QuickLogin(uri ? uri : "");
}

void WorkBench::QuickLogin(const std::string& frame_url) {
  KorvelApp* app = KorvelApp::Instance();
  if (!app || !app->IsQuickLogin() || frame_url != app->GetQuickLoginUrl()) return;
  // Once per run, whatever happens below.
  app->SetIsQuickLogin(false);
  try {
    std::optional<std::string> text = ReadConfigText(app->ParamCookieFile());
    std::optional<Json> doc = text ? JsonParseStrict(*text) : std::nullopt;
    if (doc) {
      cookies_.SetCookies(frame_url, CookiesFromDocument(*doc), [this](bool cookies_set) {
        if (KorvelApp* now = KorvelApp::Instance())
          browser_->Load(cookies_set ? now->GetQuickBenchUrl() : now->GetBenchUrl());
      });
      return;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Velmora: quick login: %s\n", e.what());
  }
  browser_->Load(app->GetBenchUrl());
}

void WorkBench::OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* bench = static_cast<WorkBench*>(self);
  if (webkit_download_get_web_view(download) != bench->browser_->View()) return;
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), self);
}

gboolean WorkBench::OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer self) {
  auto* bench = static_cast<WorkBench*>(self);
  const GObjectPtr<GtkFileChooserNative> dialog(
      gtk_file_chooser_native_new(nullptr, bench->Window(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (suggested && *suggested) gtk_file_chooser_set_current_name(chooser, suggested);
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())) == GTK_RESPONSE_ACCEPT) {
    const GCharPtr uri(gtk_file_chooser_get_uri(chooser));
    webkit_download_set_allow_overwrite(download, TRUE);  // the dialog asked already
    webkit_download_set_destination(download, uri.get());
  } else {
    webkit_download_cancel(download);
  }
  return TRUE;
}

}  // namespace velmora
