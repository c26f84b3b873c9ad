#include <gtest/gtest.h>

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
  bool Parse(const std::string& request) override {
    DataJob::Parse(request);
    if (!data_ || !data_->contains("sql")) {
      SetParseFailure(9999, "missing sql");
      return false;
    }
    return true;
  }
  void Execute() override { CallBack()->Success("ran"); }
};

class RefusingJob : public QueryJob {
 public:
  using QueryJob::QueryJob;  // base Parse refuses
};

class Handler final : public JobHandler {
 public:
  explicit Handler(ThreadPool& pool) : JobHandler(pool) {}
  bool OnQuery(const BrowserPtr&, const FramePtr&, int64_t query_id, const std::string& request,
               bool persistent, const QueryCallbackPtr& callback) override {
    const std::string path = RequestPath(request);
    if (path == "echo") return CreateAndPostJob<EchoJob>(request, callback, persistent, query_id);
    if (path == "sql") return CreateAndPostJob<NeedsDataJob>(request, callback, persistent, query_id);
    if (path == "refuse") return CreateAndPostJob<RefusingJob>(request, callback, persistent, query_id);
    return false;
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
  };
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
