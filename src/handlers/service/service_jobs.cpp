#include "handlers/service/service_jobs.h"

#include "jobs/job_worker.h"

#include <memory>

namespace velmora {

void ServiceJob::Execute() {
  const auto event = std::static_pointer_cast<ServiceEvent>(SignalData());
  if (!event) return;
  Json relayed = Json::object();
  relayed["query_id"] = event->query_id;
  relayed["request"] = event->request;
  CallBack()->Success(JsonWrite(relayed));
}

void ServiceResolveJob::Execute() {
  if (JobWorker* worker = Worker()) worker->AsyncQuerySuccess(data_.query_id, JsonWrite(data_.response));
  CallBack()->Success("");
}

void ServiceRejectJob::Execute() {
  if (JobWorker* worker = Worker()) worker->AsyncQueryError(data_.query_id, data_.code, data_.message);
  CallBack()->Success("");
}

}  // namespace velmora
