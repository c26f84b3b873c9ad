#include "handlers/mainbench/main_bench_handler.h"

#include "handlers/mainbench/main_bench_routes.h"

namespace velmora {

MainBenchHandler::MainBenchHandler(MainBenchWindow* main_bench) {
  AddRoutes(MainBenchRoutes(),
            std::make_shared<const MainBenchRouteSettings>(MainBenchRouteSettings{main_bench}));
}

}  // namespace velmora
