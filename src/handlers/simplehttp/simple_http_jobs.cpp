#include "handlers/simplehttp/simple_http_jobs.h"

#include "handlers/simplehttp/http_request_options.h"
#include "handlers/simplehttp/js_simple_http_handler.h"
#include "jobs/js_worker.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace velmora {
namespace {

int SettingAsInt(const Json& value) {
  if (value.is_number_unsigned()) return SaturatingInt(static_cast<long long>(std::min<unsigned long long>(value.get<unsigned long long>(), INT_MAX)));
  if (value.is_number_integer()) return SaturatingInt(value.get<long long>());
  if (value.is_number_float()) return SaturatingInt(SaturatingInteger(value.get<double>()));
  if (value.is_string()) return std::stoi(value.get<std::string>());
  throw std::invalid_argument("not an integer");
}

}  // namespace

bool TJsHttpJobBase::RequireData(const std::string& request) {
  TJsDataJob::Parse(request);
  if (!FData) {
    SetParseFailure(kHttpFailureCode, "missing request data");
    return false;
  }
  return true;
}

void TJsHttpGlobalGet::Execute() {
  const TSimpleHttpControl& engine = *FContext.engine;
  Json answer = Json::object();
  answer["globalAgent"] = engine.globalAgent();
  answer["maxConnectionCount"] = engine.maxConnectionCount();
  answer["connectTimeout"] = engine.connectTimeout();
  answer["readTimeout"] = engine.readTimeout();
  CallBack()->Success(JsonWrite(answer));
}

void TJsHttpGlobalSet::Execute() {
  TSimpleHttpControl& engine = *FContext.engine;
  const Json& option = *FData;
  if (const auto it = option.find("globalAgent");
      it != option.end() && !THttpRequest::IsHeaderText(JsonAsText(&*it))) {
    CallBack()->Failure(kHttpFailureCode, "globalAgent holds CR, LF or NUL");
    return;
  }
  try {
    if (const auto it = option.find("globalAgent"); it != option.end()) engine.SetGlobalAgent(JsonAsText(&*it));
    if (const auto it = option.find("maxConnectionCount"); it != option.end()) {
      engine.SetMaxConnectionCount(SettingAsInt(*it));
    }
    if (const auto it = option.find("connectTimeout"); it != option.end()) engine.SetConnectTimeout(SettingAsInt(*it));
    if (const auto it = option.find("readTimeout"); it != option.end()) engine.SetReadTimeout(SettingAsInt(*it));
  } catch (const std::exception&) {
    CallBack()->Failure(kHttpFailureCode, kHttpSettingsFailure);
    return;
  }
  CallBack()->Success("");
}

TJsHttp::TJsHttp(int64_t query_id, CallBackPtr callback, bool run_in_main_thread, bool persistent,
                 std::string method)
    : TJsHttpJobBase(query_id, std::move(callback), run_in_main_thread, persistent),
      FMethod(std::move(method)),
      FTask(std::make_unique<TSimpleHttpControl::TTask>()) {}

void TJsHttp::Execute() {
  try {
    ApplyRequestOptions(*FData, *FTask);
  } catch (const std::exception& e) {
    CallBack()->Failure(kHttpFailureCode, e.what());
    return;
  }
  FTask->Request.method = FMethod;
  const auto handler = FContext.handler.lock();
  if (!handler) return;
  // Parked before the engine sees the task, so a quick answer always finds the query.
  TJsWorker& worker = handler->Worker();
  worker.AsyncQuery(Query_id(), CallBack());
  if (IsCanceled()) {
    // Cancelled while parking: the cancellation may have unparked before we parked, so
    // take it out again; the answer reaches nobody.
    worker.AsyncQueryError(Query_id(), kCanceledErrorCode, kCanceledErrorMessage);
    return;
  }
  FTask->Cont = std::make_shared<TJsCont>(Query_id(), FContext.handler);
  FContext.engine->PostRequest(std::move(FTask));
}

void TJsCont::Invoke(bool success, int response_code, const std::vector<std::string>& headers,
                     const std::string& data, const std::string& error_message) {
  const auto handler = FHandler.lock();
  if (!handler) return;
  TJsWorker& worker = handler->Worker();
  if (!success) {
    worker.AsyncQueryError(FQuery_id, kHttpFailureCode, error_message);
  } else {
    worker.AsyncQuerySuccess(FQuery_id, JsonWrite(HttpAnswerObject(response_code, headers, data)));
  }
}

}  // namespace velmora
