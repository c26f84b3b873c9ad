#include "jobs/status_answer.h"

#include "common/answer_codes.h"
#include "jobs/query_job.h"

namespace velmora {

int AnswerCodeFor(const Status& status) {
  switch (status.GetKind()) {
    case Status::Kind::kConnectFailed: return kConnectFailedCode;
    case Status::Kind::kStatementFailed: return kStatementFailedCode;
    case Status::Kind::kCanceled: return kCanceledErrorCode;
    case Status::Kind::kOk:
    case Status::Kind::kInvalidInput:
    case Status::Kind::kIoError: break;
  }
  return kRouteFailureCode;
}

void AnswerFailure(const QueryCallbackPtr& callback, const Status& status) {
  if (status.IsOk() || !callback) return;
  callback->Failure(AnswerCodeFor(status), status.Message());
}

void AnswerFailure(const QueryJob& job, const Status& status) {
  if (!job.IsCanceled()) AnswerFailure(job.CallBack(), status);
}

}  // namespace velmora
