#include "handlers/upload/oss_upload_job.h"

#include "handlers/files/file_jobs.h"
#include "jobs/status_answer.h"
#include "jobs/thread_pool.h"

#include "router/testing/recording_callback.h"
#include "support/form_server.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::FormServer;
using testing::RecordingCallBack;
using testing::TempFolder;
using testing::WriteFile;

std::string Request(const std::string& url, const std::string& archive) {
  return "korvel/oss/upload?" + JsonWrite(Json{{"filename", archive},
                                               {"body",
                                                {{"host", url},
                                                 {"accessid", "id"},
                                                 {"policy", "velmora-secret-cG9saWN5"},
                                                 {"signature", "velmora-secret-c2ln\n"},
                                                 {"dir", "d/"},
                                                 {"fileName", "f"}}}});
}

// context: what the database handler would give the job (the defaults unless a test says).
RecordingCallBack::Answer RunUpload(const std::string& request, bool expect_parse = true,
                                    const FileJobContext& context = DefaultFileJobContext()) {
  auto callback = std::make_shared<RecordingCallBack>();
  OssUploadJob job(3, callback, false, false, std::make_shared<const FileJobContext>(context));
  if (const Status parsed = job.Parse(request); !parsed.IsOk()) {
    EXPECT_FALSE(expect_parse);
    return {false, "", AnswerCodeFor(parsed), parsed.Message()};
  }
  EXPECT_TRUE(expect_parse);
  // As the worker runs it: the job base answers what Execute throws.
  EXPECT_TRUE(ThreadPool::Shared().RunHere([&job](JobExecution& execution) { job.RunOnPool(execution); }));
  EXPECT_EQ(callback->Count(), 1u);
  return callback->Answers().front();
}

TEST(OssUploadJob, AnswersByStatus) {
  TempFolder tmp;
  const std::string archive = (tmp / "pkg.zip").string();
  WriteFile(archive, "PK");
  {
    FormServer server(200, true);
    const auto ok = RunUpload(Request(server.Url(), archive));
    EXPECT_TRUE(ok.success);
    EXPECT_EQ(ok.response, R"({"code":"200"})");
  }
  {
    FormServer server(204, false);
    const auto no_content = RunUpload(Request(server.Url(), archive));
    EXPECT_FALSE(no_content.success);
    EXPECT_EQ(no_content.error_code, 204);
    EXPECT_EQ(no_content.error_message, "上传失败");
  }
  const auto refused =
      RunUpload(Request("http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/", archive));
  EXPECT_EQ(refused.error_code, -1);
  EXPECT_EQ(refused.error_message, "上传失败");
}

// A storage server that stops reading mid-transfer fails the query as a refused
// connection does, after "upload.stallTimeout".
TEST(OssUploadJob, StalledTransferFailsWithoutAnAnswer) {
  TempFolder tmp;
  const std::string archive = (tmp / "pkg.zip").string();
  WriteFile(archive, std::string(24 << 20, 'z'));
  FileJobContext context = DefaultFileJobContext();
  context.upload_stall_timeout = 1;
  FormServer server(200, false, testing::Stall::kMidBody);
  const auto stalled = RunUpload(Request(server.Url(), archive), true, context);
  EXPECT_EQ(stalled.error_code, -1);
  EXPECT_EQ(stalled.error_message, "上传失败");
}

TEST(OssUploadJob, MissingArchiveOrMembersFailWith9999) {
  TempFolder tmp;
  const auto missing = RunUpload(Request("http://127.0.0.1:1/", (tmp / "gone.zip").string()));
  EXPECT_EQ(missing.error_code, 9999);
  EXPECT_NE(missing.error_message.find("gone.zip"), std::string::npos);

  for (const std::string request : {"korvel/oss/upload", "korvel/oss/upload?{\"filename\":\"a.zip\"}",
                                    "korvel/oss/upload?{\"body\":{\"host\":\"http://x/\"}}"}) {
    SCOPED_TRACE(request);
    const auto refused = RunUpload(request, false);
    EXPECT_EQ(refused.error_code, 9999);
    EXPECT_FALSE(refused.error_message.empty());
  }
}

}  // namespace
}  // namespace velmora
