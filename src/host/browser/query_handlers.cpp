#include "host/browser/query_handlers.h"

#include "handlers/db/db_handler.h"
#include "handlers/mainbench/main_bench_handler.h"
#include "handlers/service/service_handler.h"
#include "handlers/simplehttp/simple_http_handler.h"

namespace velmora {

std::vector<HandlerPtr> MakeQueryHandlers(const QueryHandlerSetup& setup) {
  std::vector<HandlerPtr> handlers;
  if (setup.main_bench) handlers.push_back(std::make_shared<MainBenchHandler>(setup.main_bench));
  handlers.push_back(std::make_shared<AppHandler>(setup.facts, setup.url_opener, setup.qr_login_opener));
  handlers.push_back(std::make_shared<ServiceHandler>());
  handlers.push_back(std::make_shared<DbHandler>(setup.ui_runner, setup.database, setup.files));
  handlers.push_back(SimpleHttpHandler::New(setup.http_engine));
  return handlers;
}

}  // namespace velmora
