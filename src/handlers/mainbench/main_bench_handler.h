// MainBenchHandler: the "mainbench/..." routes of main_bench_routes.h (state, close,
// minimise, maximise, toggle, drag). It does not own the window: the window outlives
// the router's use of it (shut-down cancels the queries before the window goes).
#pragma once

#include "handlers/mainbench/main_bench_window.h"
#include "jobs/job_handler.h"

namespace velmora {

class MainBenchHandler final : public JobHandler {
 public:
  explicit MainBenchHandler(MainBenchWindow* main_bench);
};

}  // namespace velmora
