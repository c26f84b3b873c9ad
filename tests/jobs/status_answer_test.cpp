#include "jobs/status_answer.h"

#include <gtest/gtest.h>

#include <memory>

#include "jobs/query_job.h"
#include "jobs/thread_pool.h"
#include "router/testing/recording_callback.h"

namespace velmora {
namespace {

using testing::RecordingCallBack;

TEST(StatusAnswer, EachFailureKindHasItsAnswerCodeAndKeepsItsMessage) {
  const struct {
    Status status;
    int code;
  } cases[] = {
      {Status::ConnectFailed("no server"), 1000},
      {Status::StatementFailed("bad sql"), 1001},
      {Status::Canceled(), -1},
      {Status::InvalidInput("bad file"), 9999},
      {Status::IoError("disk full"), 9999},
  };
  for (const auto& c : cases) {
    auto callback = std::make_shared<RecordingCallBack>();
    AnswerFailure(QueryCallbackPtr(callback), c.status);
    ASSERT_EQ(callback->Count(), 1u) << c.status.Message();
    const auto answer = callback->Answers().front();
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.error_code, c.code) << c.status.Message();
    EXPECT_EQ(answer.error_message, c.status.Message());
  }
  auto callback = std::make_shared<RecordingCallBack>();
  AnswerFailure(QueryCallbackPtr(callback), Status::Ok());
  EXPECT_EQ(callback->Count(), 0u);
}

// A job that fails after its query was canceled answers nothing: the router has
// answered the canceled query already.
class FailingJob final : public QueryJob {
 public:
  FailingJob(QueryCallbackPtr callback, bool cancel_first)
      : QueryJob(1, std::move(callback), false, false), cancel_first_(cancel_first) {}
  void Execute() override {
    if (cancel_first_) SetCanceled(true);
    AnswerFailure(*this, Status::IoError("Cannot read file x"));
  }

 private:
  bool cancel_first_;
};

TEST(StatusAnswer, AJobFailureIsAnsweredUnlessTheJobWasCanceled) {
  for (const bool canceled : {false, true}) {
    auto callback = std::make_shared<RecordingCallBack>();
    FailingJob job(callback, canceled);
    ASSERT_TRUE(ThreadPool::Shared().RunHere([&job](JobExecution& execution) { job.RunOnPool(execution); }));
    ASSERT_EQ(callback->Count(), canceled ? 0u : 1u) << canceled;
    if (!canceled) {
      EXPECT_EQ(callback->Answers().front().error_code, 9999);
    }
  }
}

}  // namespace
}  // namespace velmora
