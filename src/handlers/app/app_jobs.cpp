#include "handlers/app/app_jobs.h"

#include "handlers/app/open_target.h"

namespace velmora {

void TJsProductName::Execute() {
  Json answer = Json::object();
  answer["productname"] = FFacts->productName;
  CallBack()->Success(JsonWrite(answer));
}

void TJsAccountParam::Execute() {
  Json answer = Json::object();
  answer["accountParam"] = FFacts->accountParam ? *FFacts->accountParam : Json(nullptr);
  CallBack()->Success(JsonWrite(answer));
}

bool TJsOpenUrl::Parse(const std::string& request) {
  TJsDataJob::Parse(request);
  if (FData) return true;
  SetParseFailure(9999, "app/openurl: missing JSON data with \"url\"");
  return false;
}

void TJsOpenUrl::Execute() {
  const Json* url = FData->is_object() ? JsonPath(*FData, "url") : nullptr;
  const std::string target = JsonAsText(url);
  if (!target.empty()) {
    if (std::string refusal = OpenTargetRefusal(target); !refusal.empty()) {
      CallBack()->Failure(9999, refusal);
      return;
    }
  }
  if (FOpener) FOpener(target);
  CallBack()->Success("");
}

void TJsPathParam::Execute() {
  Json answer = Json::object();
  answer["exePath"] = FFacts->exeDir;
  answer["winPath"] = "/usr";
  answer["sysPath"] = "/";
  CallBack()->Success(JsonWrite(answer));
}

}  // namespace velmora
