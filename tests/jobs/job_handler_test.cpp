#include <gtest/gtest.h>

#include <thread>

#include "jobs/job_handler.h"
#include "router/testing/recording_callback.h"

namespace velmora {
namespace {

using testing::RecordingCallBack;

TEST(RequestEnvelope, PathAndData) {
  struct Case {
    const char* request;
    const char* path;
    const char* data;  // compact JSON, or nullptr for none
  } cases[] = {
      {"app/productname", "app/productname", nullptr},
      {"app/productname?", "app/productname", nullptr},
      {"app/openurl?{\"url\":\"https://x/?a=1\"}", "app/openurl", "{\"url\":\"https://x/?a=1\"}"},
      {"korvel/database/all?{bad json", "korvel/database/all", nullptr},
      {"p?{a:1,}", "p", "{\"a\":1}"},
      {"", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(RequestPath(c.request), c.path);
    auto data = RequestData(c.request);
    if (c.data) {
      ASSERT_TRUE(data);
      EXPECT_EQ(data->dump(), c.data);
    } else {
      EXPECT_FALSE(data);
    }
  }
}

class EchoJob : public DataJob {
 public:
  using DataJob::DataJob;
  void Execute() override { CallBack()->Success(data_ ? data_->dump() : "none"); }
};

class NeedsDataJob : public DataJob {
 public:
  using DataJob::DataJob;
  Status Parse(const std::string& request) override {
    DataJob::Parse(request);
    if (!data_ || !data_->contains("sql")) return Status::InvalidInput("missing sql");
    if (data_->at("sql") == "connect") return Status::ConnectFailed("no server");
    return Status::Ok();
  }
  void Execute() override { CallBack()->Success("ran"); }
};

class RefusingJob : public QueryJob {
 public:
  using QueryJob::QueryJob;  // base Parse refuses
};

// Answers on the thread that runs it, with the data of its settings.
class WhereJob : public DataJob {
 public:
  WhereJob(int64_t query_id, QueryCallbackPtr callback, bool main_thread, bool persistent,
           std::shared_ptr<const std::string> label)
      : DataJob(query_id, std::move(callback), main_thread, persistent), label_(std::move(label)) {}
  void Execute() override {
    CallBack()->Success(*label_ + (std::this_thread::get_id() == poster_ ? " here" : " pooled"));
  }
  static inline std::thread::id poster_;

 private:
  std::shared_ptr<const std::string> label_;
};

class Handler final : public JobHandler {
 public:
  explicit Handler(ThreadPool& pool) : JobHandler(pool) {
    static const RouteTable<std::string> kRoutes = {
        {"echo", &MakeJob<EchoJob>},
        {"sql", &MakeJob<NeedsDataJob>},
        {"refuse", &MakeJob<RefusingJob>},
        {"where", &MakeJobWith<WhereJob>},
        {"here", &MakeJobWith<WhereJob>, RouteThread::kInline, RoutePersistence::kAnswered},
    };
    AddRoutes(kRoutes, std::make_shared<const std::string>("label"));
  }
};

TEST(JobHandler, RoutesPostJobsAndAnswerEveryClaimedQuery) {
  ThreadPool pool(2);
  auto handler = std::make_shared<Handler>(pool);
  struct Case {
    const char* request;
    bool persistent;
    bool claimed;
    bool success;
    const char* text;  // response or error message
    int code;
  } cases[] = {
      {"echo?{\"a\":\"?\"}", false, true, true, "{\"a\":\"?\"}", 0},
      {"echo", false, true, true, "none", 0},
      {"Echo", false, false, false, "", 0},
      {"echo", true, true, false, "persistent query not supported by this route", 9999},
      {"sql?{\"x\":1}", false, true, false, "missing sql", 9999},
      {"sql?{\"sql\":\"select 1\"}", false, true, true, "ran", 0},
      {"refuse", false, true, false, "missing request data", 9999},
      // A refusal's kind gives its code.
      {"sql?{\"sql\":\"connect\"}", false, true, false, "no server", 1000},
      // The settings reach the job; the row says where it runs and what a persistent
      // query gets.
      {"where", false, true, true, "label pooled", 0},
      {"where", true, true, false, "persistent query not supported by this route", 9999},
      {"here", false, true, true, "label here", 0},
      {"here", true, true, true, "label here", 0},
  };
  WhereJob::poster_ = std::this_thread::get_id();
  int64_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto cb = std::make_shared<RecordingCallBack>();
    EXPECT_EQ(handler->OnQuery(nullptr, nullptr, ++id, c.request, c.persistent, cb), c.claimed);
    if (!c.claimed) continue;
    ASSERT_TRUE(cb->WaitFor(1));
    auto a = cb->Answers()[0];
    EXPECT_EQ(a.success, c.success);
    EXPECT_EQ(a.success ? a.response : a.error_message, c.text);
    EXPECT_EQ(a.error_code, c.code);
  }
}

}  // namespace
}  // namespace velmora
