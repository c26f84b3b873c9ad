// TJsAppHandler: the "app/..." routes (product name, account parameters, opening an
// address, program folders). Owns its job worker (TJsHanderBase); shares the facts.
#pragma once

#include <memory>

#include "handlers/app/app_facts.h"
#include "jobs/js_handler_base.h"

namespace velmora {

class TJsAppHandler : public TJsHanderBase {
 public:
  explicit TJsAppHandler(std::shared_ptr<const AppFacts> facts, UrlOpener opener = OpenWithDefaultHandler);

  bool OnQuery(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id, const std::string& request,
               bool persistent, const CallBackPtr& callback) override;

 private:
  template <class TJob>
  JobFactory AppJob() const;

  std::shared_ptr<const AppFacts> FFacts;
  UrlOpener FOpener;
};

}  // namespace velmora
