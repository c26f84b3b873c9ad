// The actions every browser window of the host shares: F5 and the single context-menu
// item "刷新(F5)" reload (what "reload" means is the window's), F12 starts the
// developer-tools program "Tarnvale" beside the executable when a debugging port was
// given. Owned by its window; connects to the window and its view for its lifetime.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "framework/gobject_ptr.h"

namespace velmora {

// Context-menu command identifier of the reload item.
inline constexpr int kReloadMenuCommand = 629145;

class BenchActions {
 public:
  BenchActions(GtkWindow* window, WebKitWebView* view, std::function<void()> reload);
  ~BenchActions();
  BenchActions(const BenchActions&) = delete;
  BenchActions& operator=(const BenchActions&) = delete;

 private:
  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer self);
  static void OnReloadActivated(GSimpleAction*, GVariant*, gpointer self);

  GtkWindow* window_;
  WebKitWebView* view_;
  std::function<void()> reload_;
  GObjectPtr<GSimpleAction> reload_action_;
};

// "--remote_debugging_url=http://127.0.0.1:<port>", or nothing when port is 0.
std::string DevToolsArgument(int port);
// Starts "<program folder>/Tarnvale" with that one argument; a missing program is not
// reported, and without a debugging port nothing happens.
void StartDevTools();

}  // namespace velmora
