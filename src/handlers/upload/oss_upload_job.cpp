#include "handlers/upload/oss_upload_job.h"

#include "common/answer_codes.h"
#include "engines/oss/oss_upload.h"

namespace velmora {

Status OssUploadJob::Parse(const std::string& request) {
  DataJob::Parse(request);
  try {
    oss::OssUpload check(data_.value_or(Json()));
  } catch (const oss::UploadError& e) {
    return Status::InvalidInput(e.what());
  }
  return Status::Ok();
}

void OssUploadJob::Execute() {
  const FileJobContext& context = JobSettings();
  oss::UploadOptions options;
  options.verify_certificates = context.verify_certificates;
  options.connect_timeout_seconds = context.upload_connect_timeout;
  options.stall_timeout_seconds = context.upload_stall_timeout;
  options.stop = JobStopSignal();
  oss::OssUpload upload(*data_, options);
  const std::string code = JsonPathString(*JsonParseStrict(upload.Upload()), "code");
  if (IsCanceled()) return;  // aborted: the cancelled query gets no answer
  if (code == "200") {
    CallBack()->Success(R"({"code":"200"})");
  } else {
    // The engine gives the server's status, or -1 when there was none.
    const int status = std::stoi(code);
    CallBack()->Failure(status > 0 ? status : kUploadFailedCode, "上传失败");
  }
}

}  // namespace velmora
