#include "handlers/app/app_jobs.h"

#include "common/answer_codes.h"
#include "handlers/app/open_target.h"
#include "jobs/status_answer.h"

namespace velmora {

void ProductNameJob::Execute() {
  Json answer = Json::object();
  answer["productname"] = facts_->product_name;
  CallBack()->Success(JsonWrite(answer));
}

void AccountParamJob::Execute() {
  Json answer = Json::object();
  answer["accountParam"] = facts_->account_param ? *facts_->account_param : Json(nullptr);
  CallBack()->Success(JsonWrite(answer));
}

bool OpenUrlJob::Parse(const std::string& request) {
  DataJob::Parse(request);
  if (data_) return true;
  SetParseFailure(kRouteFailureCode, "app/openurl: missing JSON data with \"url\"");
  return false;
}

void OpenUrlJob::Execute() {
  const Json* url = data_->is_object() ? JsonPath(*data_, "url") : nullptr;
  const std::string target = JsonAsText(url);
  if (!target.empty()) {
    if (const Status allowed = CheckOpenTarget(target); !allowed.IsOk()) return AnswerFailure(*this, allowed);
  }
  if (opener_) opener_(target);
  CallBack()->Success("");
}

void PathParamJob::Execute() {
  Json answer = Json::object();
  answer["exePath"] = facts_->exe_dir;
  answer["winPath"] = "/usr";
  answer["sysPath"] = "/";
  CallBack()->Success(JsonWrite(answer));
}

}  // namespace velmora
