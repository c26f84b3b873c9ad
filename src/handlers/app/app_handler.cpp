#include "handlers/app/app_handler.h"

#include "handlers/app/app_routes.h"

namespace velmora {

AppHandler::AppHandler(std::shared_ptr<const AppFacts> facts, UrlOpener opener,
                       QrLoginOpener qr_login_opener) {
  AddRoutes(AppRoutes(), std::make_shared<const AppRouteSettings>(AppRouteSettings{
                             std::move(facts), std::move(opener), std::move(qr_login_opener)}));
}

}  // namespace velmora
