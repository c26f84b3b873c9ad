#include "handlers/service/service_handler.h"

#include "common/json_text.h"
#include "jobs/request_envelope.h"

#include <cstring>

namespace velmora {
namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

bool ServiceHandler::OnQuery(const BrowserPtr&, const FramePtr&, int64_t query_id, const std::string& request,
                             bool persistent, const QueryCallbackPtr& callback) {
  const std::string path = RequestPath(request);
  if (StartsWith(path, kServiceHandlePrefix)) {
    return Register(query_id, path.substr(std::strlen(kServiceHandlePrefix)), persistent, callback);
  }
  if (StartsWith(path, kServiceResolvePrefix)) return Answer(request, persistent, callback, true);
  if (StartsWith(path, kServiceRejectPrefix)) return Answer(request, persistent, callback, false);
  if (path == kServiceAbortedPath) {
    const auto data = RequestData(request);
    if (!data || !data->is_object() || !data->contains("query_id")) return false;
    const int64_t waiting_id = JsonPathInt(*data, "query_id");
    callback->Success(waiting_.count(waiting_id) != 0 ? "0" : "1");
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
  services_[uri][query_id] = callback;
  registered_uris_[query_id] = uri;
  return true;
}

bool ServiceHandler::Answer(const std::string& request, bool persistent, const QueryCallbackPtr& callback,
                            bool resolve) {
  if (persistent) {
    callback->Failure(kServiceMisuseCode, "persistent must false.");
    return true;
  }
  const auto data = RequestData(request);
  if (!data) {
    callback->Failure(kServiceMisuseCode, "missing request data");
    return true;
  }
  // The first answer to a waiting query ends its wait; later ones reach nobody.
  const auto waiting = waiting_.find(JsonPathInt(*data, "query_id"));
  if (waiting != waiting_.end()) {
    const QueryCallbackPtr client = std::move(waiting->second);
    waiting_.erase(waiting);
    if (!resolve) {
      client->Failure(SaturatingInt(JsonPathInt(*data, "code")), JsonPathString(*data, "message"));
    } else if (const Json* response = JsonPath(*data, "response")) {
      client->Success(JsonWrite(*response));
    } else {
      client->Success(JsonWrite(Json()));
    }
  }
  callback->Success("");
  return true;
}

bool ServiceHandler::Relay(int64_t query_id, const std::string& path, const std::string& request,
                           const QueryCallbackPtr& callback) {
  const auto service = services_.find(path);
  if (service == services_.end()) return false;
  waiting_[query_id] = callback;
  Json relayed = Json::object();
  relayed["query_id"] = query_id;
  relayed["request"] = Json();
  if (auto data = RequestData(request)) relayed["request"] = std::move(*data);
  const std::string text = JsonWrite(relayed);
  for (const auto& [registration, service_page] : service->second) service_page->Success(text);
  return true;
}

void ServiceHandler::OnQueryCanceled(const BrowserPtr&, const FramePtr&, int64_t query_id) {
  waiting_.erase(query_id);
  const auto registration = registered_uris_.find(query_id);
  if (registration == registered_uris_.end()) return;
  const auto service = services_.find(registration->second);
  service->second.erase(query_id);
  if (service->second.empty()) services_.erase(service);
  registered_uris_.erase(registration);
}

int ServiceHandler::RegistrationCount(const std::string& uri) const {
  const auto it = services_.find(uri);
  return it == services_.end() ? 0 : static_cast<int>(it->second.size());
}

}  // namespace velmora
