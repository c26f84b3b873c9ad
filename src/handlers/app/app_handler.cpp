#include "handlers/app/app_handler.h"

#include "handlers/app/app_jobs.h"
#include "jobs/request_envelope.h"

namespace velmora {

TJsAppHandler::TJsAppHandler(std::shared_ptr<const AppFacts> facts, UrlOpener opener)
    : FFacts(std::move(facts)), FOpener(std::move(opener)) {}

template <class TJob>
JobFactory TJsAppHandler::AppJob() const {
  return [facts = FFacts](int64_t id, const CallBackPtr& cb, bool main, bool persistent) {
    return std::unique_ptr<TJsJob>(std::make_unique<TJob>(id, cb, main, persistent, facts));
  };
}

bool TJsAppHandler::OnQuery(const BrowserPtr&, const FramePtr&, int64_t query_id, const std::string& request,
                            bool persistent, const CallBackPtr& callback) {
  const std::string path = RequestPath(request);
  if (path == "app/productname")
    return CreateAndPostJob(AppJob<TJsProductName>(), request, callback, persistent, query_id);
  if (path == "app/accountParam")
    return CreateAndPostJob(AppJob<TJsAccountParam>(), request, callback, persistent, query_id);
  if (path == "app/pathparam")
    return CreateAndPostJob(AppJob<TJsPathParam>(), request, callback, persistent, query_id);
  if (path == "app/openurl") {
    JobFactory openUrl = [facts = FFacts, opener = FOpener](int64_t id, const CallBackPtr& cb, bool main,
                                                            bool persistentQuery) {
      return std::unique_ptr<TJsJob>(std::make_unique<TJsOpenUrl>(id, cb, main, persistentQuery, facts, opener));
    };
    return CreateAndPostJob(openUrl, request, callback, persistent, query_id);
  }
  if (path == "app/openqrlogin") {
    // Answered on the UI thread: the route makes a window. A request that cannot open one
    // is answered at once rather than left pending.
    const std::optional<Json> data = RequestData(request);
    if (!data || !data->is_object()) {
      callback->Failure(9999, "app/openqrlogin: the request holds no JSON object");
    } else if (auto host = data->find("host"); host == data->end() || !host->is_string() || host->get<std::string>().empty()) {
      callback->Failure(9999, "app/openqrlogin: \"host\" is missing");
    } else if (!FQrLoginOpener) {
      callback->Failure(9999, "app/openqrlogin: no QR-login window in this program");
    } else {
      FQrLoginOpener(*data, callback);
    }
    return true;
  }
  return false;
}

}  // namespace velmora
