// The "mainbench/..." routes, by which the bench page draws its own title bar. They run
// inline on the UI thread, where the window lives; a persistent query is answered as
// any other and stays open.
#pragma once

#include "handlers/mainbench/main_bench_jobs.h"
#include "jobs/route_table.h"

namespace velmora {

struct MainBenchRouteSettings {
  MainBenchWindow* window;  // not owned
};

inline const RouteTable<MainBenchRouteSettings>& MainBenchRoutes() {
  using S = MainBenchRouteSettings;
  constexpr RouteThread kInline = RouteThread::kInline;
  constexpr RoutePersistence kAnswered = RoutePersistence::kAnswered;
  static const RouteTable<S> kRoutes = {
      {"mainbench/state", &MakeJobWithPart<BenchStateJob, &S::window>, kInline, kAnswered},
      {"mainbench/close", &MakeJobWithPart<BenchCommandJob<&CloseBench>, &S::window>, kInline, kAnswered},
      {"mainbench/min", &MakeJobWithPart<BenchCommandJob<&MinimizeBench>, &S::window>, kInline, kAnswered},
      {"mainbench/max", &MakeJobWithPart<BenchCommandJob<&MaximizeBench>, &S::window>, kInline, kAnswered},
      {"mainbench/resize", &MakeJobWithPart<BenchCommandJob<&ToggleBench>, &S::window>, kInline, kAnswered},
      {"mainbench/move", &MakeJobWithPart<BenchCommandJob<&MoveBench>, &S::window>, kInline, kAnswered},
  };
  return kRoutes;
}

}  // namespace velmora
