// The "simplehttp/" routes: read and change the HTTP engine's settings, and send a
// request through it, answering when the engine has finished. Shares the engine with
// the host, which creates it at start-up and finalizes it at exit.
#pragma once

#include "engines/http/simple_http_control.h"
#include "jobs/job_handler.h"

#include <memory>

namespace velmora {

class SimpleHttpHandler : public JobHandler,
                             public std::enable_shared_from_this<SimpleHttpHandler> {
 public:
  explicit SimpleHttpHandler(std::shared_ptr<SimpleHttpControl> engine,
                                ThreadPool& pool = ThreadPool::Shared());

  bool OnQuery(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id,
               const std::string& request, bool persistent, const CallBackPtr& callback) override;

 private:
  template <class JobType>
  JobFactory HttpJobClass();

  std::shared_ptr<SimpleHttpControl> engine_;
};

}  // namespace velmora
