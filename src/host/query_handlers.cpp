#include "host/query_handlers.h"

#include "handlers/db/db_handler.h"
#include "handlers/mainbench/main_bench_handler.h"
#include "handlers/service/js_service_handler.h"
#include "handlers/simplehttp/js_simple_http_handler.h"

namespace velmora {

std::vector<HandlerPtr> MakeQueryHandlers(const TQueryHandlerSetup& setup) {
  std::vector<HandlerPtr> handlers;
  if (setup.mainBench) handlers.push_back(std::make_shared<TJsMainBenchHandler>(setup.mainBench));
  auto appHandler = std::make_shared<TJsAppHandler>(setup.facts, setup.urlOpener);
  appHandler->SetQrLoginOpener(setup.qrLoginOpener);
  handlers.push_back(std::move(appHandler));
  handlers.push_back(std::make_shared<TJsServiceHandler>());
  handlers.push_back(std::make_shared<TJsDbHandler>(setup.odbcDrivers, setup.files));
  handlers.push_back(std::make_shared<TJsSimpleHttpHandler>(setup.httpEngine));
  return handlers;
}

}  // namespace velmora
