// TJsMainBenchHandler: the "mainbench/..." routes, by which the bench page draws its own
// title bar (state, close, minimise, maximise, toggle, drag). Answers at once on the UI
// thread. It does not own the window: the window outlives the router's use of it
// (shut-down cancels the queries before the window goes).
#pragma once

#include "handlers/mainbench/main_bench_window.h"
#include "router/message_router_browser_side.h"

namespace velmora {

class TJsMainBenchHandler final : public ICefMessageRouterBrowserSideHandler {
 public:
  explicit TJsMainBenchHandler(IMainBenchWindow* mainBench) : FMainBench(mainBench) {}

  bool OnQuery(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id, const std::string& request,
               bool persistent, const CallBackPtr& callback) override;
  void OnQueryCanceled(const BrowserPtr&, const FramePtr&, int64_t) override {}

 private:
  IMainBenchWindow* FMainBench;
};

}  // namespace velmora
