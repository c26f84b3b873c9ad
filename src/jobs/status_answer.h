// The one place where an engine's Status becomes what the page receives: the answer
// code of its kind (common/answer_codes.h) and its message.
#pragma once

#include "common/status.h"
#include "router/query_router.h"

namespace velmora {

class QueryJob;

// kConnectFailed -> 1000, kStatementFailed -> 1001, kCanceled -> -1, every other
// failure -> 9999.
int AnswerCodeFor(const Status& status);

// Answers a failed Status through the callback (Failure with AnswerCodeFor and the
// message). Does nothing for an ok Status: the caller answers success itself.
void AnswerFailure(const QueryCallbackPtr& callback, const Status& status);

// A job's failure, answered as above unless the job was canceled meanwhile: the router
// has answered a canceled query already and nobody waits for this answer.
void AnswerFailure(const QueryJob& job, const Status& status);

}  // namespace velmora
