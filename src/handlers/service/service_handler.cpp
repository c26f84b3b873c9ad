#include "handlers/service/service_handler.h"

#include "handlers/service/service_jobs.h"

#include <cstring>
#include <memory>

namespace velmora {
namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

ServiceHandler::ServiceHandler(ThreadPool& pool) : JobHandler(pool) {}

bool ServiceHandler::OnQuery(const BrowserPtr&, const FramePtr&, int64_t query_id,
                                const std::string& request, bool persistent, const QueryCallbackPtr& callback) {
  const std::string path = RequestPath(request);
  if (StartsWith(path, kServiceHandlePrefix)) {
    return Register(query_id, path.substr(std::strlen(kServiceHandlePrefix)), persistent, callback);
  }
  if (StartsWith(path, kServiceResolvePrefix)) return Answer(query_id, request, persistent, callback, true);
  if (StartsWith(path, kServiceRejectPrefix)) return Answer(query_id, request, persistent, callback, false);
  if (path == kServiceAbortedPath) {
    const auto data = RequestData(request);
    if (!data || !data->is_object() || !data->contains("query_id")) return false;
    const int64_t waiting_id = JsonPathInt(*data, "query_id");
    callback->Success(Worker().AsyncQueryStillWaiting(waiting_id) ? "0" : "1");
    return true;
  }
  return Relay(query_id, path, request, callback);
}

bool ServiceHandler::Register(int64_t query_id, const std::string& uri, bool persistent,
                                 const QueryCallbackPtr& callback) {
  if (!persistent) {
    callback->Failure(kServiceMisuseCode, "persistent must true.");
    return true;
  }
  if (uri.empty()) {
    callback->Failure(kServiceMisuseCode, "service uri is empty.");
    return true;
  }
  // A pool that is shutting down refuses the job (answered -2 by the worker); nothing
  // is registered then.
  const bool accepted = !Worker().Pool().IsTerminating();
  Worker().Wait(std::make_unique<ServiceJob>(query_id, callback, false, true, uri), uri);
  if (accepted) {
    std::lock_guard lock(lock_);
    ++uri_map_[uri];
    query_map_[query_id] = uri;
  }
  return true;
}

bool ServiceHandler::Answer(int64_t query_id, const std::string& request, bool persistent,
                               const QueryCallbackPtr& callback, bool resolve) {
  if (persistent) {
    callback->Failure(kServiceMisuseCode, "persistent must false.");
    return true;
  }
  const auto data = RequestData(request);
  if (!data) {
    callback->Failure(kServiceMisuseCode, "missing request data");
    return true;
  }
  const int64_t waiting_id = JsonPathInt(*data, "query_id");
  if (resolve) {
    ServiceResolveJob::Payload answer{waiting_id, Json()};
    if (const Json* response = JsonPath(*data, "response")) answer.response = *response;
    Worker().Post(std::make_unique<ServiceResolveJob>(query_id, callback, std::move(answer)));
  } else {
    ServiceRejectJob::Payload refusal{waiting_id, SaturatingInt(JsonPathInt(*data, "code")),
                                    JsonPathString(*data, "message")};
    Worker().Post(std::make_unique<ServiceRejectJob>(query_id, callback, std::move(refusal)));
  }
  return true;
}

bool ServiceHandler::Relay(int64_t query_id, const std::string& path, const std::string& request,
                              const QueryCallbackPtr& callback) {
  std::lock_guard lock(lock_);
  if (uri_map_.find(path) == uri_map_.end()) return false;
  Worker().AsyncQuery(query_id, callback);
  auto event = std::make_shared<ServiceJob::ServiceEvent>();
  event->query_id = query_id;
  if (auto data = RequestData(request)) event->request = std::move(*data);
  Worker().Signal(path, std::move(event));
  return true;
}

void ServiceHandler::OnQueryCanceled(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id) {
  {
    std::lock_guard lock(lock_);
    const auto registration = query_map_.find(query_id);
    if (registration != query_map_.end()) {
      const auto uri = uri_map_.find(registration->second);
      if (uri != uri_map_.end() && --uri->second < 1) uri_map_.erase(uri);
      query_map_.erase(registration);
    }
  }
  JobHandler::OnQueryCanceled(browser, frame, query_id);
}

int ServiceHandler::RegistrationCount(const std::string& uri) {
  std::lock_guard lock(lock_);
  const auto it = uri_map_.find(uri);
  return it == uri_map_.end() ? 0 : it->second;
}

}  // namespace velmora
