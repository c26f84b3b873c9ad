#include "host/windows/browser_window.h"

#include <utility>

namespace velmora {

BrowserWindow::BrowserWindow(std::unique_ptr<BrowserView> browser, std::function<void()> close)
    : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      browser_(std::move(browser)),
      close_(std::move(close)) {
  g_object_ref_sink(window_.get());
  gtk_container_add(GTK_CONTAINER(window_.get()), browser_->Widget());
  actions_ = std::make_unique<BenchActions>(window_.get(), View(),
                                            [this] { webkit_web_view_reload_bypass_cache(View()); });
  g_signal_connect(window_.get(), "delete-event", G_CALLBACK(OnDeleteEvent), this);
  g_signal_connect(View(), "close", G_CALLBACK(OnViewClose), this);
  crash_recovery_ = std::make_unique<CrashRecovery>(View());
}

BrowserWindow::~BrowserWindow() {
  actions_.reset();
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(View(), this);
  gtk_widget_destroy(GTK_WIDGET(window_.get()));
  crash_recovery_.reset();
  browser_.reset();
}

gboolean BrowserWindow::OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<BrowserWindow*>(self)->close_();
  return TRUE;  // hidden or kept by the owner, not destroyed
}

void BrowserWindow::OnViewClose(WebKitWebView*, gpointer self) {
  static_cast<BrowserWindow*>(self)->close_();
}

}  // namespace velmora
