#include "handlers/service/js_service_handler.h"

#include "handlers/service/service_jobs.h"

#include <cstring>
#include <memory>

namespace velmora {
namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

TJsServiceHandler::TJsServiceHandler(ThreadPool& pool) : TJsHanderBase(pool) {}

bool TJsServiceHandler::OnQuery(const BrowserPtr&, const FramePtr&, int64_t query_id,
                                const std::string& request, bool persistent, const CallBackPtr& callback) {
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

bool TJsServiceHandler::Register(int64_t query_id, const std::string& uri, bool persistent,
                                 const CallBackPtr& callback) {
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
  Worker().Wait(std::make_unique<TJsServiceHandle>(query_id, callback, false, true, uri), uri);
  if (accepted) {
    std::lock_guard lock(FLock);
    ++FUriMap[uri];
    FQueryMap[query_id] = uri;
  }
  return true;
}

bool TJsServiceHandler::Answer(int64_t query_id, const std::string& request, bool persistent,
                               const CallBackPtr& callback, bool resolve) {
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
    TJsServiceResolve::TData answer{waiting_id, Json()};
    if (const Json* response = JsonPath(*data, "response")) answer.response = *response;
    Worker().Post(std::make_unique<TJsServiceResolve>(query_id, callback, std::move(answer)));
  } else {
    TJsServiceReject::TData refusal{waiting_id, SaturatingInt(JsonPathInt(*data, "code")),
                                    JsonPathString(*data, "message")};
    Worker().Post(std::make_unique<TJsServiceReject>(query_id, callback, std::move(refusal)));
  }
  return true;
}

bool TJsServiceHandler::Relay(int64_t query_id, const std::string& path, const std::string& request,
                              const CallBackPtr& callback) {
  std::lock_guard lock(FLock);
  if (FUriMap.find(path) == FUriMap.end()) return false;
  Worker().AsyncQuery(query_id, callback);
  auto eve = std::make_shared<TJsServiceHandle::TEveObj>();
  eve->query_id = query_id;
  if (auto data = RequestData(request)) eve->request = std::move(*data);
  Worker().Signal(path, std::move(eve));
  return true;
}

void TJsServiceHandler::OnQueryCanceled(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id) {
  {
    std::lock_guard lock(FLock);
    const auto registration = FQueryMap.find(query_id);
    if (registration != FQueryMap.end()) {
      const auto uri = FUriMap.find(registration->second);
      if (uri != FUriMap.end() && --uri->second < 1) FUriMap.erase(uri);
      FQueryMap.erase(registration);
    }
  }
  TJsHanderBase::OnQueryCanceled(browser, frame, query_id);
}

int TJsServiceHandler::RegistrationCount(const std::string& uri) {
  std::lock_guard lock(FLock);
  const auto it = FUriMap.find(uri);
  return it == FUriMap.end() ? 0 : it->second;
}

}  // namespace velmora
