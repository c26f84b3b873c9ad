// BrowserWindow: a top-level window showing one BrowserView, with what each such window
// of the host has: the bench actions (F5 and the context menu's reload, which reload
// bypassing the cache; F12) and crash recovery. A close request - the window manager's
// close button or the page's window.close() - calls the owner's close function and never
// destroys the window; the window goes with this object. Owns the window and the view;
// the owner sets the title and size and disconnects any handler of its own before this
// goes.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "framework/gobject_ptr.h"
#include "host/browser/browser_view.h"
#include "host/windows/bench_actions.h"
#include "host/windows/crash_recovery.h"

namespace velmora {

class BrowserWindow {
 public:
  BrowserWindow(std::unique_ptr<BrowserView> browser, std::function<void()> close);
  ~BrowserWindow();
  BrowserWindow(const BrowserWindow&) = delete;
  BrowserWindow& operator=(const BrowserWindow&) = delete;

  GtkWindow* Window() const { return window_.get(); }
  BrowserView& Browser() const { return *browser_; }
  WebKitWebView* View() const { return browser_->View(); }

 private:
  static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
  static void OnViewClose(WebKitWebView*, gpointer self);

  GObjectPtr<GtkWindow> window_;
  std::unique_ptr<BrowserView> browser_;
  std::function<void()> close_;
  std::unique_ptr<BenchActions> actions_;
  std::unique_ptr<CrashRecovery> crash_recovery_;
};

}  // namespace velmora
