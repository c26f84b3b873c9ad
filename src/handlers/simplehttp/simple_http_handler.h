// The "simplehttp/" routes (simple_http_routes.h): read and change the HTTP engine's
// settings, and send a request through it, answering when the engine has finished. Shares the engine with
// the host, which creates it at start-up and finalizes it at exit. Keeps the stop
// signal of every request the engine has, so cancelling its query aborts the transfer.
#pragma once

#include "common/stop_signal.h"
#include "engines/http/simple_http_control.h"
#include "jobs/job_handler.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace velmora {

class SimpleHttpHandler : public JobHandler, public std::enable_shared_from_this<SimpleHttpHandler> {
 public:
  // Made shared only: its jobs hold it weakly, so its routes are added once it is.
  static std::shared_ptr<SimpleHttpHandler> New(std::shared_ptr<http::SimpleHttpControl> engine,
                                                ThreadPool& pool = ThreadPool::Shared());

  // Stops the query's jobs and its transfer.
  void OnQueryCanceled(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id) override;

  // A new stop signal for the request of the query, kept until ForgetTransfer or a cancel.
  StopSignalPtr TrackTransfer(int64_t query_id);
  void ForgetTransfer(int64_t query_id);

 private:
  struct Key {};  // keeps the constructor New's

 public:
  SimpleHttpHandler(Key, std::shared_ptr<http::SimpleHttpControl> engine, ThreadPool& pool);

 private:
  std::shared_ptr<http::SimpleHttpControl> engine_;
  std::mutex transfers_lock_;
  std::unordered_map<int64_t, StopSignalPtr> transfers_;
};

}  // namespace velmora
