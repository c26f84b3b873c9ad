#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "framework/testing/fake_browser.h"
#include "framework/testing/manual_task_runner.h"
#include "jobs/job_worker.h"
#include "router/query_router.h"
#include "router/router_messages.h"
#include "router/testing/recording_callback.h"

namespace velmora {
namespace {

using velmora::testing::WaitUntil;

using namespace std::chrono_literals;
using testing::RecordingCallBack;

// What the test jobs report back.
struct Probe {
  std::atomic<int> executions{0};
  std::atomic<int> destroyed{0};
  std::atomic<bool> saw_cancel{false};
  std::atomic<bool> started{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
};

class ProbeJob : public QueryJob {
 public:
  enum class Body { kAnswer, kBlock, kSpinUntilCanceled, kThrow };
  ProbeJob(Probe& probe, Body body, int64_t query_id, QueryCallbackPtr cb, bool persistent = false)
      : QueryJob(query_id, std::move(cb), false, persistent), probe_(probe), body_(body) {}
  ~ProbeJob() override { ++probe_.destroyed; }

  void Execute() override {
    probe_.started = true;
    ++probe_.executions;
    switch (body_) {
      case Body::kAnswer: CallBack()->Success("done"); break;
      case Body::kBlock:
        probe_.released.wait();
        CallBack()->Success("after block");
        break;
      case Body::kSpinUntilCanceled:
        while (!IsCanceled()) std::this_thread::sleep_for(1ms);
        probe_.saw_cancel = true;
        CallBack()->Success("late");
        break;
      case Body::kThrow: throw std::runtime_error("broken job");
    }
  }

 private:
  Probe& probe_;
  Body body_;
};

TEST(JsWorker, AJobThatThrowsStillAnswersItsQuery) {
  Probe probe;
  JobWorker worker;
  auto cb = std::make_shared<RecordingCallBack>();
  worker.Post(std::make_unique<ProbeJob>(probe, ProbeJob::Body::kThrow, 1, cb));
  ASSERT_TRUE(cb->WaitFor(1));
  const auto answers = cb->Answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].success);
  EXPECT_EQ(answers[0].error_code, 9999);
  EXPECT_EQ(answers[0].error_message, "broken job");
  EXPECT_TRUE(WaitUntil([&] { return probe.destroyed == 1; }));
}

TEST(JsWorker, FinishedJobIsFreedAndUntracked) {
  ThreadPool pool(2);
  JobWorker worker(pool);
  Probe probe;
  auto cb = std::make_shared<RecordingCallBack>();
  worker.Post(std::make_unique<ProbeJob>(probe, ProbeJob::Body::kAnswer, 1, cb));
  ASSERT_TRUE(cb->WaitFor(1));
  EXPECT_EQ(cb->Answers()[0].response, "done");
  EXPECT_TRUE(WaitUntil([&] { return probe.destroyed == 1; }));
  EXPECT_EQ(worker.JobCount(), 0u);
}

TEST(JsWorker, QueuedJobCancelledNeverRuns) {
  ThreadPool pool(1);
  JobWorker worker(pool);
  Probe blocker, queued;
  auto cb_block = std::make_shared<RecordingCallBack>();
  auto cb_queued = std::make_shared<RecordingCallBack>();
  worker.Post(std::make_unique<ProbeJob>(blocker, ProbeJob::Body::kBlock, 1, cb_block));
  ASSERT_TRUE(WaitUntil([&] { return blocker.started.load(); }));
  worker.Post(std::make_unique<ProbeJob>(queued, ProbeJob::Body::kAnswer, 2, cb_queued));
  EXPECT_EQ(worker.JobCount(), 2u);
  worker.Cancel(2);
  EXPECT_EQ(queued.destroyed, 1);
  blocker.release.set_value();
  ASSERT_TRUE(cb_block->WaitFor(1));
  EXPECT_TRUE(WaitUntil([&] { return worker.JobCount() == 0; }));
  EXPECT_EQ(queued.executions, 0);
  EXPECT_EQ(cb_queued->Count(), 0u);  // the worker answers nothing on cancel
}

TEST(JsWorker, CancelledRunningJobSeesTheFlagAndItsLateAnswerReachesNobody) {
  testing::ManualTaskRunnerScope ui;
  auto router = HostQueryRouter::New(ui.get());
  auto browser = std::make_shared<testing::FakeBrowser>(3);
  ThreadPool pool(2);
  Probe probe;

  // A handler that runs every query as a job spinning until cancelled.
  class Handler final : public QueryHandler {
   public:
    Handler(ThreadPool& pool, Probe& probe) : worker(pool), probe_(probe) {}
    bool OnQuery(const BrowserPtr&, const FramePtr&, int64_t id, const std::string&, bool,
                 const QueryCallbackPtr& cb) override {
      worker.Post(std::make_unique<ProbeJob>(probe_, ProbeJob::Body::kSpinUntilCanceled, id, cb));
      return true;
    }
    void OnQueryCanceled(const BrowserPtr&, const FramePtr&, int64_t id) override { worker.Cancel(id); }
    JobWorker worker;

   private:
    Probe& probe_;
  };
  auto handler = std::make_shared<Handler>(pool, probe);
  router->AddHandler(handler, false);
  router->OnProcessMessageReceived(
      browser, ProcessId::kRenderer,
      BuildQueryMessage("cefQueryMsg", RouterQueryMessage{1, true, 1, 1, u"spin", false}));
  ASSERT_TRUE(WaitUntil([&] { return probe.started.load(); }));
  router->OnProcessMessageReceived(browser, ProcessId::kRenderer,
                                   BuildCancelMessage("cefQueryCancelMsg", {1, 1}));
  EXPECT_TRUE(WaitUntil([&] { return probe.destroyed == 1; }));
  EXPECT_TRUE(probe.saw_cancel);
  ui->RunUntilIdle();
  EXPECT_EQ(browser->SentCount(), 0u);  // the late "Success" went nowhere
  router->CancelPending(nullptr, nullptr);
}

TEST(JsWorker, PersistentJobIsAnsweredNotRun) {
  ThreadPool pool(1);
  JobWorker worker(pool);
  Probe probe;
  auto persistent_cb = std::make_shared<RecordingCallBack>();
  worker.Post(std::make_unique<ProbeJob>(probe, ProbeJob::Body::kAnswer, 1, persistent_cb, true));
  ASSERT_EQ(persistent_cb->Count(), 1u);
  EXPECT_EQ(persistent_cb->Answers()[0].error_code, 9999);
  EXPECT_EQ(probe.executions, 0);
  EXPECT_EQ(probe.destroyed, 1);
}

TEST(JsWorker, RefusedJobIsAnsweredRejected) {
  ThreadPool pool(1);
  pool.Shutdown();
  JobWorker worker(pool);
  Probe probe;
  auto cb = std::make_shared<RecordingCallBack>();
  worker.Post(std::make_unique<ProbeJob>(probe, ProbeJob::Body::kAnswer, 1, cb));
  ASSERT_EQ(cb->Count(), 1u);
  EXPECT_EQ(cb->Answers()[0].error_code, -2);
  EXPECT_EQ(cb->Answers()[0].error_message, "query job was rejected.");
  EXPECT_EQ(probe.destroyed, 1);
  EXPECT_EQ(worker.JobCount(), 0u);
}

TEST(JsWorker, ParkedQueryIsAnsweredOnce) {
  JobWorker worker;
  auto cb = std::make_shared<RecordingCallBack>();
  worker.AsyncQuerySuccess(9, "nobody");
  EXPECT_FALSE(worker.AsyncQueryStillWaiting(9));
  worker.AsyncQuery(9, cb);
  EXPECT_TRUE(worker.AsyncQueryStillWaiting(9));
  std::thread([&] { worker.AsyncQuerySuccess(9, "answer"); }).join();
  worker.AsyncQuerySuccess(9, "again");
  worker.AsyncQueryError(9, 1, "again");
  EXPECT_FALSE(worker.AsyncQueryStillWaiting(9));
  ASSERT_EQ(cb->Count(), 1u);
  EXPECT_EQ(cb->Answers()[0].response, "answer");

  auto dropped = std::make_shared<RecordingCallBack>();
  worker.AsyncQuery(10, dropped);
  worker.Cancel(10);
  EXPECT_FALSE(worker.AsyncQueryStillWaiting(10));
  worker.AsyncQueryError(10, 1, "late");
  EXPECT_EQ(dropped->Count(), 0u);
}

TEST(JsWorker, DestroyingAWorkerDropsQueuedJobsAndWaitsForRunningOnes) {
  ThreadPool pool(1);
  Probe running, queued;
  auto cb = std::make_shared<RecordingCallBack>();
  std::thread releaser;
  {
    JobWorker worker(pool);
    worker.Post(std::make_unique<ProbeJob>(running, ProbeJob::Body::kBlock, 1, cb));
    ASSERT_TRUE(WaitUntil([&] { return running.started.load(); }));
    worker.Post(std::make_unique<ProbeJob>(queued, ProbeJob::Body::kAnswer, 2, cb));
    releaser = std::thread([&] {
      std::this_thread::sleep_for(30ms);
      running.release.set_value();
    });
  }  // waits here for the running job
  EXPECT_EQ(running.destroyed, 1);
  EXPECT_EQ(queued.executions, 0);
  EXPECT_EQ(queued.destroyed, 1);
  releaser.join();
}

TEST(JsWorker, CancelRacingCompletionFreesEveryJobExactlyOnce) {
  ThreadPool pool(4);
  Probe probe;
  constexpr int kJobs = 400;
  {
    JobWorker worker(pool);
    for (int i = 1; i <= kJobs; ++i) {
      worker.Post(std::make_unique<ProbeJob>(probe, ProbeJob::Body::kAnswer, i,
                                             std::make_shared<RecordingCallBack>()));
      if (i % 3 == 0) worker.Cancel(i - 1);
    }
  }
  EXPECT_EQ(probe.destroyed, kJobs);
  EXPECT_LE(probe.executions, kJobs);
}

TEST(JsWorker, MainThreadJobRunsOnTheUiThread) {
  testing::ManualTaskRunnerScope ui;
  ThreadPool pool(1);
  JobWorker worker(pool, ui.get());
  std::thread::id ran_on;
  class OnUi final : public QueryJob {
   public:
    OnUi(std::thread::id& out, QueryCallbackPtr cb, int64_t query_id = 1, Probe* probe = nullptr)
        : QueryJob(query_id, std::move(cb), true, false), out_(out), probe_(probe) {}
    ~OnUi() override {
      if (probe_) ++probe_->destroyed;
    }
    void Execute() override { out_ = std::this_thread::get_id(); }

   private:
    std::thread::id& out_;
    Probe* probe_;
  };
  worker.Post(std::make_unique<OnUi>(ran_on, std::make_shared<RecordingCallBack>()));
  EXPECT_EQ(worker.JobCount(), 1u);
  EXPECT_TRUE(ui->RunUntil([&] { return worker.JobCount() == 0; }));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(pool.JobCount(), 0u);  // it never went through the pool
  // Cancelled, or its worker gone, before the UI thread gets to it: it never runs, and
  // is destroyed then.
  Probe dropped;
  std::thread::id never;
  worker.Post(std::make_unique<OnUi>(never, std::make_shared<RecordingCallBack>(), 2, &dropped));
  worker.Cancel(2);
  EXPECT_EQ(dropped.destroyed, 1);
  {
    JobWorker short_lived(pool, ui.get());
    short_lived.Post(std::make_unique<OnUi>(never, std::make_shared<RecordingCallBack>(), 3, &dropped));
  }
  EXPECT_EQ(dropped.destroyed, 2);
  EXPECT_EQ(ui->RunUntilIdle(), 2u);
  EXPECT_EQ(never, std::thread::id());
  // A worker made without a UI thread answers such a job as refused and never runs it.
  JobWorker without_ui(pool);
  auto refused = std::make_shared<RecordingCallBack>();
  without_ui.Post(std::make_unique<OnUi>(never, refused));
  ASSERT_EQ(refused->Count(), 1u);
  EXPECT_EQ(refused->Answers()[0].error_code, -2);
  EXPECT_EQ(without_ui.JobCount(), 0u);
  EXPECT_EQ(ui->RunUntilIdle(), 0u);
  EXPECT_EQ(never, std::thread::id());
}

TEST(JsWorker, InlineJobRunsOnThePostingThreadBeforePostReturns) {
  class Inline final : public QueryJob {
   public:
    Inline(Probe& probe, bool throws, QueryCallbackPtr cb)
        : QueryJob(1, std::move(cb), false, false), probe_(probe), throws_(throws) {}
    ~Inline() override { ++probe_.destroyed; }
    bool RunsInline() const override { return true; }
    void Execute() override {
      ++probe_.executions;
      if (throws_) throw std::runtime_error("broken");
      CallBack()->Success(IsCanceled() ? "cancelled" : "done");
    }

   private:
    Probe& probe_;
    bool throws_;
  };
  ThreadPool pool(1);
  JobWorker worker(pool);
  Probe probe;
  auto cb = std::make_shared<RecordingCallBack>();
  worker.Post(std::make_unique<Inline>(probe, false, cb));
  ASSERT_EQ(cb->Count(), 1u);  // no waiting: it ran inside Post
  EXPECT_EQ(cb->Answers()[0].response, "done");
  EXPECT_EQ(probe.destroyed, 1);
  EXPECT_EQ(worker.JobCount(), 0u);
  EXPECT_EQ(pool.JobCount(), 0u);

  auto thrown = std::make_shared<RecordingCallBack>();  // answered like a pooled job's
  worker.Post(std::make_unique<Inline>(probe, true, thrown));
  ASSERT_EQ(thrown->Count(), 1u);
  EXPECT_EQ(thrown->Answers()[0].error_code, 9999);
  EXPECT_EQ(probe.destroyed, 2);

  pool.Shutdown();
  auto refused = std::make_shared<RecordingCallBack>();
  worker.Post(std::make_unique<Inline>(probe, false, refused));
  ASSERT_EQ(refused->Count(), 1u);
  EXPECT_EQ(refused->Answers()[0].error_code, -2);
  EXPECT_EQ(probe.executions, 2);
  EXPECT_EQ(probe.destroyed, 3);
}

}  // namespace
}  // namespace velmora
