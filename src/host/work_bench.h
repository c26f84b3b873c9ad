// TWorkBench: the main window, showing the workbench page in one browser. Closing it
// ends the message loop. Owns its GtkWindow and its BrowserView.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "host/browser_view.h"

namespace velmora {

class TWorkBench {
 public:
  TWorkBench(std::shared_ptr<TCefMessageRouterBrowserSide> router, std::shared_ptr<const TrustedOrigins> trusted);
  ~TWorkBench();
  TWorkBench(const TWorkBench&) = delete;
  TWorkBench& operator=(const TWorkBench&) = delete;

  void SetCaption(const std::string& caption);
  void LoadUrl(const std::string& url);
  void Show();
  // Detaches the window from ending the message loop (shut-down destroys it on purpose).
  void DetachMainWindow();

  GtkWindow* Window() const { return window_; }
  BrowserView& Browser() { return *browser_; }

 private:
  static void OnDestroy(GtkWidget*, gpointer self);

  GtkWindow* window_;
  std::unique_ptr<BrowserView> browser_;
  bool mainWindow_ = true;
};

}  // namespace velmora
