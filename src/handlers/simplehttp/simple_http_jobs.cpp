#include "handlers/simplehttp/simple_http_jobs.h"

#include "handlers/simplehttp/http_request_options.h"
#include "handlers/simplehttp/simple_http_handler.h"
#include "jobs/job_worker.h"
#include "jobs/status_answer.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace velmora {
namespace {

int SettingAsInt(const Json& value) {
  if (value.is_number_unsigned())
    return SaturatingInt(
        static_cast<long long>(std::min<unsigned long long>(value.get<unsigned long long>(), INT_MAX)));
  if (value.is_number_integer()) return SaturatingInt(value.get<long long>());
  if (value.is_number_float()) return SaturatingInt(SaturatingInteger(value.get<double>()));
  if (value.is_string()) return std::stoi(value.get<std::string>());
  throw std::invalid_argument("not an integer");
}

}  // namespace

Status HttpJobBase::RequireData(const std::string& request) {
  DataJob::Parse(request);
  if (!data_) return Status::ConnectFailed("missing request data");
  return Status::Ok();
}

void HttpGlobalGetJob::Execute() {
  const http::SimpleHttpControl& engine = *context_.engine;
  Json answer = Json::object();
  answer["globalAgent"] = engine.GlobalAgent();
  answer["maxConnectionCount"] = engine.MaxConnectionCount();
  answer["connectTimeout"] = engine.ConnectTimeout();
  answer["readTimeout"] = engine.ReadTimeout();
  CallBack()->Success(JsonWrite(answer));
}

void HttpGlobalSetJob::Execute() {
  http::SimpleHttpControl& engine = *context_.engine;
  const Json& option = *data_;
  if (const auto it = option.find("globalAgent");
      it != option.end() && !http::HttpRequest::IsHeaderText(JsonAsText(&*it))) {
    CallBack()->Failure(kConnectFailedCode, "globalAgent holds CR, LF or NUL");
    return;
  }
  try {
    if (const auto it = option.find("globalAgent"); it != option.end())
      engine.SetGlobalAgent(JsonAsText(&*it));
    if (const auto it = option.find("maxConnectionCount"); it != option.end()) {
      engine.SetMaxConnectionCount(SettingAsInt(*it));
    }
    if (const auto it = option.find("connectTimeout"); it != option.end())
      engine.SetConnectTimeout(SettingAsInt(*it));
    if (const auto it = option.find("readTimeout"); it != option.end())
      engine.SetReadTimeout(SettingAsInt(*it));
  } catch (const std::exception&) {
    CallBack()->Failure(kConnectFailedCode, kHttpSettingsFailure);
    return;
  }
  CallBack()->Success("");
}

HttpJob::HttpJob(int64_t query_id, QueryCallbackPtr callback, bool run_in_main_thread, bool persistent,
                 std::string method)
    : HttpJobBase(query_id, std::move(callback), run_in_main_thread, persistent),
      method_(std::move(method)),
      task_(std::make_unique<http::SimpleHttpControl::HttpTask>()) {}

void HttpJob::Execute() {
  try {
    ApplyRequestOptions(*data_, *task_);
  } catch (const std::exception& e) {
    CallBack()->Failure(kConnectFailedCode, e.what());
    return;
  }
  task_->request.method = method_;
  const auto handler = context_.handler.lock();
  if (!handler) return;
  // Parked and tracked before the engine sees the task, so a quick answer always finds
  // the query and a cancel from now on reaches the transfer.
  JobWorker& worker = handler->Worker();
  worker.AsyncQuery(QueryId(), CallBack());
  task_->stop = handler->TrackTransfer(QueryId());
  if (IsCanceled()) {
    // Cancelled while parking: the cancellation may have come before we parked or
    // tracked, so take both out again; the answer reaches nobody.
    handler->ForgetTransfer(QueryId());
    worker.AsyncQueryError(QueryId(), kCanceledErrorCode, kCanceledErrorMessage);
    return;
  }
  task_->cont = std::make_shared<JobContinuation>(QueryId(), context_.handler);
  context_.engine->PostRequest(std::move(task_));
}

void JobContinuation::Invoke(Result<http::SimpleHttpControl::Response> outcome) {
  const auto handler = handler_.lock();
  if (!handler) return;
  handler->ForgetTransfer(query_id_);
  JobWorker& worker = handler->Worker();
  if (!outcome.IsOk()) {
    worker.AsyncQueryError(query_id_, AnswerCodeFor(outcome.GetStatus()), outcome.GetStatus().Message());
  } else {
    worker.AsyncQuerySuccess(query_id_,
                             JsonWrite(HttpAnswerObject(outcome->status, outcome->headers, outcome->data)));
  }
}

}  // namespace velmora
