// TJsAppHandler: the "app/..." routes (product name, account parameters, opening an
// address, program folders). Owns its job worker (TJsHanderBase); shares the facts.
#pragma once

#include <functional>
#include <memory>

#include "handlers/app/app_facts.h"
#include "jobs/js_handler_base.h"

namespace velmora {

class TJsAppHandler : public TJsHanderBase {
 public:
  explicit TJsAppHandler(std::shared_ptr<const AppFacts> facts, UrlOpener opener = OpenWithDefaultHandler);

  // Opens the QR-login window for the request object (which has a non-empty "host");
  // the window answers the query when it is done. Given by the host.
  using QrLoginOpener = std::function<void(const Json& data, const CallBackPtr& callback)>;
  void SetQrLoginOpener(QrLoginOpener opener) { FQrLoginOpener = std::move(opener); }

  bool OnQuery(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id, const std::string& request,
               bool persistent, const CallBackPtr& callback) override;

 private:
  template <class TJob>
  JobFactory AppJob() const;

  std::shared_ptr<const AppFacts> FFacts;
  UrlOpener FOpener;
  QrLoginOpener FQrLoginOpener;
};

}  // namespace velmora
