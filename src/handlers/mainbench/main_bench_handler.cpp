#include "handlers/mainbench/main_bench_handler.h"

#include "jobs/request_envelope.h"

namespace velmora {
namespace {

const char* StateName(BenchWindowState state) {
  switch (state) {
    case BenchWindowState::Minimized:
      return "min";
    case BenchWindowState::Maximized:
      return "max";
    case BenchWindowState::Normal:
      break;
  }
  return "normal";
}

}  // namespace

bool TJsMainBenchHandler::OnQuery(const BrowserPtr&, const FramePtr&, int64_t, const std::string& request, bool,
                                  const CallBackPtr& callback) {
  const std::string path = RequestPath(request);
  if (path == "mainbench/state") {
    callback->Success(std::string("{\"windowstate\":\"") + StateName(FMainBench->WindowState()) + "\"}");
    return true;
  }
  if (path == "mainbench/close") {
    FMainBench->CloseWindow();
  } else if (path == "mainbench/min") {
    FMainBench->MinimizeWindow();
  } else if (path == "mainbench/max") {
    FMainBench->MaximizeWindow();
  } else if (path == "mainbench/resize") {
    if (FMainBench->WindowState() == BenchWindowState::Maximized)
      FMainBench->RestoreWindow();
    else
      FMainBench->MaximizeWindow();
  } else if (path == "mainbench/move") {
    FMainBench->BeginMove();
  } else {
    return false;
  }
  callback->Success("");
  return true;
}

}  // namespace velmora
