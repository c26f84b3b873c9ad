#include "handlers/files/file_jobs.h"

#include "jobs/job_handler.h"
#include "jobs/status_answer.h"
#include "jobs/thread_pool.h"
#include "router/testing/recording_callback.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <unistd.h>

#include <type_traits>

namespace velmora {
namespace {

using testing::ReadFile;
using testing::RecordingCallBack;
using testing::TempFolder;
using testing::WriteFile;
namespace fs = std::filesystem;

class FileJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_ / "app");
    fs::create_directories(tmp_ / "work");
    // Nothing a test writes may reach the user's real data folder.
    ::setenv("XDG_DATA_HOME", (tmp_ / "data").c_str(), 1);
    context_ = {(tmp_ / "app").string(), (tmp_ / "work").string(), true};
  }

  // The route a handler with context_ would serve.
  template <class JobType>
  BoundRoute Job() const {
    Route<FileJobContext> route{"", nullptr};
    if constexpr (std::is_constructible_v<JobType, int64_t, QueryCallbackPtr, bool, bool>)
      route.make = &MakeJob<JobType>;
    else
      route.make = &MakeJobWith<JobType>;
    return BindRoute(route, std::make_shared<const FileJobContext>(context_));
  }

  // Parses the request and runs the job on this thread as the handler and the worker
  // would: a refused request is answered with its Status, an accepted one by Execute.
  template <class JobType>
  RecordingCallBack::Answer Run(const std::string& request, bool main_thread = false) {
    auto callback = std::make_shared<RecordingCallBack>();
    const auto job_pointer = Job<JobType>().make(
        JobRequest{7, callback, false, main_thread ? RouteThread::kUi : RouteThread::kPool});
    QueryJob& job = *job_pointer;
    if (const Status parsed = job.Parse(request); !parsed.IsOk())
      AnswerFailure(callback, parsed);
    else
      EXPECT_TRUE(
          ThreadPool::Shared().RunHere([&job](JobExecution& execution) { job.RunOnPool(execution); }));
    EXPECT_EQ(callback->Count(), 1u);
    return callback->Answers().front();
  }

  static std::string Quote(const fs::path& p) { return JsonWrite(Json(p.string())); }

  TempFolder tmp_;
  FileJobContext context_;
};

TEST_F(FileJobs, UnzipAnswersTheTargetFolder) {
  const auto archive = tmp_ / "2023.zip";
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_CREATE, &err);
  const std::string data = "x";
  zip_file_add(z, "d/f.txt", zip_source_buffer(z, data.data(), data.size(), 0), 0);
  ASSERT_EQ(zip_close(z), 0);

  const auto ok = Run<UnzipLoadJob>("korvel/unzip?{\"FileName\":" + Quote(archive) + "}");
  ASSERT_TRUE(ok.success) << ok.error_message;
  EXPECT_EQ(ok.response, JsonWrite(Json{{"DesDir", (tmp_ / "work" / "zip" / "2023").string()}}));
  EXPECT_EQ(ReadFile(tmp_ / "work" / "zip" / "2023" / "d" / "f.txt"), "x");

  const auto bad = Run<UnzipLoadJob>("korvel/unzip?{\"FileName\":" + Quote(tmp_ / "none.zip") + "}");
  EXPECT_FALSE(bad.success);
  EXPECT_EQ(bad.error_code, 9999);
  EXPECT_NE(bad.error_message.find("none.zip"), std::string::npos);
}

TEST_F(FileJobs, DirDelAndTxtLoad) {
  WriteFile(tmp_ / "gone" / "sub" / "f.txt", "x");
  const auto del = Run<DirDeleteJob>("korvel/dir/del?{\"DirPath\":" + Quote(tmp_ / "gone") + "}");
  EXPECT_TRUE(del.success);
  EXPECT_EQ(del.response, "{}");
  EXPECT_FALSE(fs::exists(tmp_ / "gone"));
  EXPECT_EQ(Run<DirDeleteJob>("korvel/dir/del?{\"DirPath\":" + Quote(tmp_ / "gone") + "}").response, "{}");
  // A relative path would name a folder below wherever the program was started, and a
  // NUL would cut the path the system sees: both refused, nothing removed.
  WriteFile(tmp_ / "kept" / "f.txt", "x");
  ASSERT_EQ(::chdir(tmp_.Path().c_str()), 0);
  for (const std::string& path :
       {std::string("kept"), std::string("."), (tmp_ / "kept").string() + std::string(1, '\0') + "x"}) {
    const auto refused = Run<DirDeleteJob>("korvel/dir/del?" + JsonWrite(Json{{"DirPath", path}}));
    EXPECT_EQ(refused.error_code, 9999) << path;
    EXPECT_FALSE(refused.error_message.empty());
  }
  EXPECT_TRUE(fs::exists(tmp_ / "kept" / "f.txt"));
  ASSERT_EQ(::chdir("/"), 0);

  WriteFile(tmp_ / "t.txt", "a\n\xE8\xB4\xA6");
  EXPECT_EQ(Run<TextLoadJob>("korvel/txt/load?{\"FileName\":" + Quote(tmp_ / "t.txt") + "}").response,
            R"({"data":"a\r\n\u8d26\r\n"})");
  EXPECT_EQ(Run<TextLoadJob>("korvel/txt/load?{\"FileName\":" + Quote(tmp_ / "no.txt") + "}").response,
            R"({"data":""})");
  // "t.txt" NUL "x" is not "t.txt".
  const auto cut =
      Run<TextLoadJob>("korvel/txt/load?" +
                       JsonWrite(Json{{"FileName", (tmp_ / "t.txt").string() + std::string(1, '\0') + "x"}}));
  EXPECT_EQ(cut.error_code, 9999);
  EXPECT_EQ(cut.error_message, "\"FileName\" holds a NUL character");
  const auto folder = Run<TextLoadJob>("korvel/txt/load?{\"FileName\":" + Quote(tmp_.Path()) + "}");
  EXPECT_EQ(folder.error_code, 9999);
}

TEST_F(FileJobs, FileListCurrentPathAndRun) {
  WriteFile(tmp_ / "list" / "b.txt", "");
  WriteFile(tmp_ / "list" / "a.txt", "");
  EXPECT_EQ(Run<FileListJob>("korvel/getFileList?{\"path\":\"" + (tmp_ / "list").string() + "/\"}").response,
            "a.txt,b.txt");
  EXPECT_EQ(Run<CurrentPathJob>("korvel/getCurrentPath").response, (tmp_ / "app").string());

  const auto missing =
      Run<RunProgramJob>("korvel/run?{\"command\":\"velmora-no-such-program\",\"file\":\"x.txt\"}", true);
  EXPECT_TRUE(missing.success);
  EXPECT_EQ(missing.response, "2velmora-no-such-program \"" + (tmp_ / "app").string() + "/x.txt\"");
  const auto outside = Run<RunProgramJob>("korvel/run?{\"command\":\"true\",\"file\":\"../x\"}", true);
  EXPECT_EQ(outside.error_code, 9999);
}

TEST_F(FileJobs, FolderDialogWithoutADisplayFailsInsteadOfHanging) {
  // GTK is never initialised in this test, so there is no display to show it on.
  const auto answer = Run<SelectDirJob>(R"(korvel/dir/select?{"defaultDir":"/tmp","title":"t"})", true);
  EXPECT_FALSE(answer.success);
  EXPECT_EQ(answer.error_code, 9999);
}

TEST_F(FileJobs, UserConfigSetThenGet) {
  EXPECT_EQ(Run<GetUserConfigJob>(R"(korvel/userConfig/get?{"itemName":"s","key":"k"})").response, "");
  const auto set =
      Run<SetUserConfigJob>(R"(korvel/userConfig/set?{"itemName":"s","key":"k","value":" 'v' "})");
  EXPECT_EQ(set.response, " 'v' ");
  EXPECT_EQ(Run<GetUserConfigJob>(R"(korvel/userConfig/get?{"itemName":"s","key":"k"})").response, "v");
  EXPECT_TRUE(fs::exists(tmp_ / "app" / "user.config.ini"));

  const auto refused =
      Run<SetUserConfigJob>(R"(korvel/userConfig/set?{"itemName":"s","key":"k","value":"a\nb"})");
  EXPECT_EQ(refused.error_code, 9999);

  // A settings path that cannot be written (here: a folder of that name).
  fs::create_directories(tmp_ / "app2" / "user.config.ini");
  context_.program_dir = (tmp_ / "app2").string();
  const auto unwritable =
      Run<SetUserConfigJob>(R"(korvel/userConfig/set?{"itemName":"s","key":"k","value":"w"})");
  EXPECT_EQ(unwritable.error_code, 9999);
  EXPECT_EQ(unwritable.error_message, "Unable to write to " + (tmp_ / "app2").string() + "/user.config.ini");
}

TEST_F(FileJobs, RequestsWithoutTheirMembersAreAnsweredAt9999) {
  const struct {
    BoundRoute job;
    std::string request;
    std::string message;
  } cases[] = {
      {Job<UnzipLoadJob>(), "korvel/unzip", "The request has no data"},
      {Job<UnzipLoadJob>(), "korvel/unzip?{\"Filename\":\"x\"}", "The request has no \"FileName\""},
      {Job<DirDeleteJob>(), "korvel/dir/del?not json", "The request has no data"},
      {Job<SelectDirJob>(), "korvel/dir/select", "The request has no data"},
      {Job<RunProgramJob>(), "korvel/run?{\"command\":\"x\"}", "The request has no \"file\""},
      {Job<GetUserConfigJob>(), "korvel/userConfig/get?{\"itemName\":\"s\"}", "The request has no \"key\""},
      {Job<SetUserConfigJob>(), "korvel/userConfig/set?{\"itemName\":\"s\",\"key\":\"k\"}",
       "The request has no \"value\""},
  };
  JobWorker worker;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto callback = std::make_shared<RecordingCallBack>();
    PostRouteJob(worker, c.job, c.request, JobRequest{1, callback});
    ASSERT_TRUE(callback->WaitFor(1));
    const auto answer = callback->Answers().front();
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.error_code, 9999);
    EXPECT_EQ(answer.error_message, c.message);
  }
}

}  // namespace
}  // namespace velmora
