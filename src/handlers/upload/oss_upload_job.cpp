#include "handlers/upload/oss_upload_job.h"

#include "engines/oss/oss_upload.h"

namespace velmora {

bool TJsOSS_Upload::Parse(const std::string& request) {
  TJsDataJob::Parse(request);
  try {
    oss::TOSS_Upload check(FData.value_or(Json()));
  } catch (const oss::TUploadError& e) {
    SetParseFailure(9999, e.what());
    return false;
  }
  return true;
}

void TJsOSS_Upload::Execute() {
  std::string code;
  try {
    const TFileJobContext& context = JobSettings();
    oss::TUploadOptions options;
    options.verifyCertificates = context.verifyCertificates;
    options.connectTimeoutSeconds = context.uploadConnectTimeout;
    options.stallTimeoutSeconds = context.uploadStallTimeout;
    options.stop = StopSignal();
    oss::TOSS_Upload upload(*FData, options);
    code = JsonPathString(*JsonParseStrict(upload.Upload()), "code");
  } catch (const std::exception& e) {
    CallBack()->Failure(9999, e.what());
    return;
  }
  if (IsCanceled()) return;  // aborted: the cancelled query gets no answer
  if (code == "200") {
    CallBack()->Success(R"({"code":"200"})");
  } else {
    CallBack()->Failure(std::stoi(code), "上传失败");
  }
}

}  // namespace velmora
