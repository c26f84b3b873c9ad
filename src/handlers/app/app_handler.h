// AppHandler: the "app/..." routes (product name, account parameters, opening an
// address, program folders, the QR-login window) of app_routes.h. Owns its job worker
// (JobHandler); shares the facts.
#pragma once

#include <memory>

#include "handlers/app/app_facts.h"
#include "jobs/job_handler.h"

namespace velmora {

class AppHandler : public JobHandler {
 public:
  using QrLoginOpener = velmora::QrLoginOpener;

  // qr_login_opener: none answers "app/openqrlogin" 9999.
  explicit AppHandler(std::shared_ptr<const AppFacts> facts, UrlOpener opener = OpenWithDefaultHandler,
                      QrLoginOpener qr_login_opener = nullptr);
};

}  // namespace velmora
