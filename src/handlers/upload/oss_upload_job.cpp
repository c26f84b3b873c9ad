#include "handlers/upload/oss_upload_job.h"

#include "common/answer_codes.h"
#include "engines/oss/oss_upload.h"
#include "jobs/status_answer.h"

namespace velmora {

Status OssUploadJob::Parse(const std::string& request) {
  DataJob::Parse(request);
  const auto check = oss::OssUpload::Make(data_.value_or(Json()));
  if (!check.IsOk()) return check.GetStatus();
  return Status::Ok();
}

void OssUploadJob::Execute() {
  const FileJobContext& context = JobSettings();
  oss::UploadOptions options;
  options.verify_certificates = context.verify_certificates;
  options.connect_timeout_seconds = context.upload_connect_timeout;
  options.stall_timeout_seconds = context.upload_stall_timeout;
  options.stop = JobStopSignal();
  auto upload = oss::OssUpload::Make(*data_, options);
  if (!upload.IsOk()) return AnswerFailure(CallBack(), upload.GetStatus());
  const Result<int> status = upload->Upload();
  if (IsCanceled()) return;  // aborted: the cancelled query gets no answer
  if (status.IsOk()) {
    if (status.Value() == 200) {
      CallBack()->Success(R"({"code":"200"})");
    } else {
      CallBack()->Failure(status.Value(), "上传失败");  // the server's status is the code
    }
    return;
  }
  // This route's own mapping, not AnswerCodeFor's: an upload that got no answer (failed,
  // timed out or stopped) answers -1, where a failed connection elsewhere answers 1000.
  const Status::Kind kind = status.GetStatus().GetKind();
  if (kind == Status::Kind::kConnectFailed || kind == Status::Kind::kCanceled) {
    CallBack()->Failure(kUploadFailedCode, "上传失败");
  } else {
    AnswerFailure(CallBack(), status.GetStatus());  // the archive could not be opened: 9999
  }
}

}  // namespace velmora
