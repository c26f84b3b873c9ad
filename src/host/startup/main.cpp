// Entry point of the host program Velmora.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/glib_task_runner.h"
#include "host/browser/browser_bootstrap.h"
#include "host/startup/korvel_app.h"
#include "host/startup/program_paths.h"
#include "host/startup/single_instance.h"
#include "host/windows/message_box.h"
#include "host/windows/work_bench.h"

namespace {

// The taskbar and window icon: the program folder's own copy, else the installed theme's.
void SetDefaultWindowIcon(const std::string& program_dir) {
  const std::string file = program_dir + "/velmora.png";
  if (!g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR) ||
      !gtk_window_set_default_icon_from_file(file.c_str(), nullptr))
    gtk_window_set_default_icon_name("velmora");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora;
  std::vector<std::string> args(argv + 1, argv + argc);

  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "Velmora: cannot open the display\n");
    return 1;
  }
  SetDefaultWindowIcon(ProgramDir());

  SingleInstanceLock lock;
  if (!lock.Acquired()) {
    // The running window comes to the front; the box says why nothing else opened.
    SingleInstanceLock::AskRunningInstanceToPresent();
    ShowMessageBox("该程序正在运行！", "提示");
    return 0;
  }
  lock.ListenForPresentRequests([] {
    if (KorvelApp* app = KorvelApp::Instance(); app && app->MainWindow()) app->MainWindow()->Present();
  });

  // The UI thread's runner: the application hands it to whatever posts to this thread.
  auto ui_runner = std::make_shared<GlibTaskRunner>();

  const std::string program_dir = ProgramDir();
  if (!BrowserBootstrap::Initialize(args, program_dir)) return 1;

  // SIGTERM and SIGINT close the program the way closing its window does.
  auto quit = [](gpointer) -> gboolean {
    if (gtk_main_level() > 0) gtk_main_quit();
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGTERM, quit, nullptr);
  g_unix_signal_add(SIGINT, quit, nullptr);

  int status = 0;
  {
    auto app = std::make_unique<KorvelApp>(args, program_dir, ExecutablePath(), ui_runner);
    if (app->Initialize())
      gtk_main();
    else if (!app->UpdateStarted())
      status = 1;
    app->Finalize();
  }
  ui_runner->Shutdown();
  BrowserBootstrap::Shutdown();
  return status;
}
