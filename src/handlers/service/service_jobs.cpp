#include "handlers/service/service_jobs.h"

#include "jobs/js_worker.h"

#include <memory>

namespace velmora {

void TJsServiceHandle::Execute() {
  const auto eve = std::static_pointer_cast<TEveObj>(SignalData());
  if (!eve) return;
  Json relayed = Json::object();
  relayed["query_id"] = eve->query_id;
  relayed["request"] = eve->request;
  CallBack()->Success(JsonWrite(relayed));
}

void TJsServiceResolve::Execute() {
  if (TJsWorker* worker = Worker()) worker->AsyncQuerySuccess(FData.query_id, JsonWrite(FData.response));
  CallBack()->Success("");
}

void TJsServiceReject::Execute() {
  if (TJsWorker* worker = Worker()) worker->AsyncQueryError(FData.query_id, FData.code, FData.message);
  CallBack()->Success("");
}

}  // namespace velmora
