#include "handlers/app/app_handler.h"

#include "common/answer_codes.h"
#include "handlers/app/app_jobs.h"
#include "jobs/request_envelope.h"

namespace velmora {

AppHandler::AppHandler(std::shared_ptr<const AppFacts> facts, UrlOpener opener)
    : facts_(std::move(facts)), opener_(std::move(opener)) {}

template <class JobType>
JobFactory AppHandler::AppJob() const {
  return [facts = facts_](int64_t id, const QueryCallbackPtr& cb, bool main, bool persistent) {
    return std::unique_ptr<QueryJob>(std::make_unique<JobType>(id, cb, main, persistent, facts));
  };
}

bool AppHandler::OnQuery(const BrowserPtr&, const FramePtr&, int64_t query_id, const std::string& request,
                            bool persistent, const QueryCallbackPtr& callback) {
  const std::string path = RequestPath(request);
  if (path == "app/productname")
    return CreateAndPostJob(AppJob<ProductNameJob>(), request, callback, persistent, query_id);
  if (path == "app/accountParam")
    return CreateAndPostJob(AppJob<AccountParamJob>(), request, callback, persistent, query_id);
  if (path == "app/pathparam")
    return CreateAndPostJob(AppJob<PathParamJob>(), request, callback, persistent, query_id);
  if (path == "app/openurl") {
    JobFactory open_url = [facts = facts_, opener = opener_](int64_t id, const QueryCallbackPtr& cb, bool main,
                                                            bool persistent_query) {
      return std::unique_ptr<QueryJob>(std::make_unique<OpenUrlJob>(id, cb, main, persistent_query, facts, opener));
    };
    return CreateAndPostJob(open_url, request, callback, persistent, query_id);
  }
  if (path == "app/openqrlogin") {
    // Answered on the UI thread: the route makes a window. A request that cannot open one
    // is answered at once rather than left pending.
    const std::optional<Json> data = RequestData(request);
    if (!data || !data->is_object()) {
      callback->Failure(kRouteFailureCode, "app/openqrlogin: the request holds no JSON object");
    } else if (auto host = data->find("host"); host == data->end() || !host->is_string() || host->get<std::string>().empty()) {
      callback->Failure(kRouteFailureCode, "app/openqrlogin: \"host\" is missing");
    } else if (!qr_login_opener_) {
      callback->Failure(kRouteFailureCode, "app/openqrlogin: no QR-login window in this program");
    } else {
      qr_login_opener_(*data, callback);
    }
    return true;
  }
  return false;
}

}  // namespace velmora
