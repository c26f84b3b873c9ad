#include "handlers/mainbench/main_bench_jobs.h"

namespace velmora {
namespace {

const char* StateName(BenchWindowState state) {
  switch (state) {
    case BenchWindowState::kMinimized: return "min";
    case BenchWindowState::kMaximized: return "max";
    case BenchWindowState::kNormal: break;
  }
  return "normal";
}

}  // namespace

void BenchStateJob::Execute() {
  CallBack()->Success(std::string("{\"windowstate\":\"") + StateName(Window().WindowState()) + "\"}");
}

void CloseBench(MainBenchWindow& window) { window.CloseWindow(); }
void MinimizeBench(MainBenchWindow& window) { window.MinimizeWindow(); }
void MaximizeBench(MainBenchWindow& window) { window.MaximizeWindow(); }
void MoveBench(MainBenchWindow& window) { window.BeginMove(); }

void ToggleBench(MainBenchWindow& window) {
  if (window.WindowState() == BenchWindowState::kMaximized)
    window.RestoreWindow();
  else
    window.MaximizeWindow();
}

}  // namespace velmora
