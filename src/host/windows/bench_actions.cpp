#include "host/windows/bench_actions.h"

#include <string>

#include "host/browser/browser_bootstrap.h"
#include "host/startup/program_paths.h"

namespace velmora {

BenchActions::BenchActions(GtkWindow* window, WebKitWebView* view, std::function<void()> reload)
    : window_(window),
      view_(view),
      reload_(std::move(reload)),
      reload_action_(g_simple_action_new("reload", nullptr)) {
  g_signal_connect(reload_action_.get(), "activate", G_CALLBACK(OnReloadActivated), this);
  // Before the view sees the key: the window's handler runs ahead of focus propagation.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(OnContextMenu), this);
}

BenchActions::~BenchActions() {
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(reload_action_.get(), this);
}

gboolean BenchActions::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* a = static_cast<BenchActions*>(self);
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (mods != 0) return FALSE;
  if (event->keyval == GDK_KEY_F5) {
    a->reload_();
    return TRUE;
  }
  if (event->keyval == GDK_KEY_F12) {
    StartDevTools();
    return TRUE;
  }
  return FALSE;
}

gboolean BenchActions::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                                     gpointer self) {
  auto* a = static_cast<BenchActions*>(self);
  webkit_context_menu_remove_all(menu);
  webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(
                                       G_ACTION(a->reload_action_.get()), "刷新(F5)", nullptr));
  return FALSE;
}

void BenchActions::OnReloadActivated(GSimpleAction*, GVariant*, gpointer self) {
  static_cast<BenchActions*>(self)->reload_();
}

std::string DevToolsArgument(int port) {
  if (port <= 0) return {};
  return "--remote_debugging_url=http://127.0.0.1:" + std::to_string(port);
}

void StartDevTools() {
  const std::string arg = DevToolsArgument(BrowserBootstrap::RemoteDebuggingPort());
  if (arg.empty()) return;
  std::string program = ProgramDir() + "/Tarnvale";
  gchar* argv[] = {program.data(), const_cast<gchar*>(arg.c_str()), nullptr};
  g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace velmora
