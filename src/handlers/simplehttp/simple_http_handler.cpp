#include "handlers/simplehttp/simple_http_handler.h"

#include "handlers/simplehttp/simple_http_routes.h"

namespace velmora {

SimpleHttpHandler::SimpleHttpHandler(Key, std::shared_ptr<http::SimpleHttpControl> engine, ThreadPool& pool)
    : JobHandler(pool), engine_(std::move(engine)) {}

std::shared_ptr<SimpleHttpHandler> SimpleHttpHandler::New(std::shared_ptr<http::SimpleHttpControl> engine,
                                                          ThreadPool& pool) {
  auto handler = std::make_shared<SimpleHttpHandler>(Key{}, std::move(engine), pool);
  handler->AddRoutes(SimpleHttpRoutes(), std::make_shared<const HttpJobContext>(
                                             HttpJobContext{handler->engine_, handler->weak_from_this()}));
  return handler;
}

void SimpleHttpHandler::OnQueryCanceled(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id) {
  // The job first: a job that tracked its transfer before this marks it cancelled has
  // it in the table below; one that tracks it later sees the mark and sends nothing.
  JobHandler::OnQueryCanceled(browser, frame, query_id);
  StopSignalPtr stop;
  {
    std::lock_guard lock(transfers_lock_);
    if (const auto it = transfers_.find(query_id); it != transfers_.end()) {
      stop = std::move(it->second);
      transfers_.erase(it);
    }
  }
  if (stop) stop->Stop();  // its hook only wakes the request thread
}

StopSignalPtr SimpleHttpHandler::TrackTransfer(int64_t query_id) {
  auto stop = std::make_shared<StopSignal>();
  std::lock_guard lock(transfers_lock_);
  transfers_[query_id] = stop;
  return stop;
}

void SimpleHttpHandler::ForgetTransfer(int64_t query_id) {
  std::lock_guard lock(transfers_lock_);
  transfers_.erase(query_id);
}

}  // namespace velmora
