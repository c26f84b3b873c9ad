#include "handlers/app/app_handler.h"

#include "handlers/app/app_jobs.h"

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
  return false;
}

}  // namespace velmora
