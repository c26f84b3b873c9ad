// MainBenchHandler: the "mainbench/..." routes, by which the bench page draws its own
// title bar (state, close, minimise, maximise, toggle, drag). Answers at once on the UI
// thread. It does not own the window: the window outlives the router's use of it
// (shut-down cancels the queries before the window goes).
#pragma once

#include "handlers/mainbench/main_bench_window.h"
#include "router/query_router.h"

namespace velmora {

class MainBenchHandler final : public QueryHandler {
 public:
  explicit MainBenchHandler(MainBenchWindow* main_bench) : main_bench_(main_bench) {}

  bool OnQuery(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id, const std::string& request,
               bool persistent, const QueryCallbackPtr& callback) override;
  void OnQueryCanceled(const BrowserPtr&, const FramePtr&, int64_t) override {}

 private:
  MainBenchWindow* main_bench_;
};

}  // namespace velmora
