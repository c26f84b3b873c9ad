#include "handlers/mainbench/main_bench_handler.h"

#include "jobs/request_envelope.h"

namespace velmora {
namespace {

const char* StateName(BenchWindowState state) {
  switch (state) {
    case BenchWindowState::kMinimized:
      return "min";
    case BenchWindowState::kMaximized:
      return "max";
    case BenchWindowState::kNormal:
      break;
  }
  return "normal";
}

}  // namespace

bool MainBenchHandler::OnQuery(const BrowserPtr&, const FramePtr&, int64_t, const std::string& request, bool,
                                  const QueryCallbackPtr& callback) {
  const std::string path = RequestPath(request);
  if (path == "mainbench/state") {
    callback->Success(std::string("{\"windowstate\":\"") + StateName(main_bench_->WindowState()) + "\"}");
    return true;
  }
  if (path == "mainbench/close") {
    main_bench_->CloseWindow();
  } else if (path == "mainbench/min") {
    main_bench_->MinimizeWindow();
  } else if (path == "mainbench/max") {
    main_bench_->MaximizeWindow();
  } else if (path == "mainbench/resize") {
    if (main_bench_->WindowState() == BenchWindowState::kMaximized)
      main_bench_->RestoreWindow();
    else
      main_bench_->MaximizeWindow();
  } else if (path == "mainbench/move") {
    main_bench_->BeginMove();
  } else {
    return false;
  }
  callback->Success("");
  return true;
}

}  // namespace velmora
