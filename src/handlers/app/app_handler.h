// AppHandler: the "app/..." routes (product name, account parameters, opening an
// address, program folders). Owns its job worker (JobHandler); shares the facts.
#pragma once

#include <functional>
#include <memory>

#include "handlers/app/app_facts.h"
#include "jobs/job_handler.h"

namespace velmora {

class AppHandler : public JobHandler {
 public:
  explicit AppHandler(std::shared_ptr<const AppFacts> facts, UrlOpener opener = OpenWithDefaultHandler);

  // Opens the QR-login window for the request object (which has a non-empty "host");
  // the window answers the query when it is done. Given by the host.
  using QrLoginOpener = std::function<void(const Json& data, const QueryCallbackPtr& callback)>;
  void SetQrLoginOpener(QrLoginOpener opener) { qr_login_opener_ = std::move(opener); }

  bool OnQuery(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id, const std::string& request,
               bool persistent, const QueryCallbackPtr& callback) override;

 private:
  template <class JobType>
  JobFactory AppJob() const;

  std::shared_ptr<const AppFacts> facts_;
  UrlOpener opener_;
  QrLoginOpener qr_login_opener_;
};

}  // namespace velmora
