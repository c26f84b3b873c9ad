#include "handlers/upload/oss_upload_job.h"

#include "handlers/files/file_jobs.h"

#include "support/temp_folder.h"
#include "support/form_server.h"
#include "router/testing/recording_callback.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::RecordingCallBack;
using testing::TFormServer;
using testing::TTempFolder;
using testing::WriteFile;

std::string Request(const std::string& url, const std::string& archive) {
  return "korvel/oss/upload?" +
         JsonWrite(Json{{"filename", archive},
                        {"body",
                         {{"host", url},
                          {"accessid", "id"},
                          {"policy", "velmora-secret-cG9saWN5"},
                          {"signature", "velmora-secret-c2ln\n"},
                          {"dir", "d/"},
                          {"fileName", "f"}}}});
}

// context: what the database handler would give the job (the defaults unless a test says).
RecordingCallBack::Answer RunUpload(const std::string& request, bool expectParse = true,
                                    const TFileJobContext& context = DefaultFileJobContext()) {
  auto callback = std::make_shared<RecordingCallBack>();
  TJsOSS_Upload job(3, callback, false, false, std::make_shared<const TFileJobContext>(context));
  if (!job.Parse(request)) {
    EXPECT_FALSE(expectParse);
    return {false, "", job.ParseFailureCode(), job.ParseFailureMessage()};
  }
  EXPECT_TRUE(expectParse);
  job.Execute();
  EXPECT_EQ(callback->Count(), 1u);
  return callback->Answers().front();
}

TEST(OssUploadJob, AnswersByStatus) {
  TTempFolder tmp;
  const std::string archive = (tmp / "pkg.zip").string();
  WriteFile(archive, "PK");
  {
    TFormServer server(200, true);
    const auto ok = RunUpload(Request(server.Url(), archive));
    EXPECT_TRUE(ok.success);
    EXPECT_EQ(ok.response, R"({"code":"200"})");
  }
  {
    TFormServer server(204, false);
    const auto noContent = RunUpload(Request(server.Url(), archive));
    EXPECT_FALSE(noContent.success);
    EXPECT_EQ(noContent.error_code, 204);
    EXPECT_EQ(noContent.error_message, "上传失败");
  }
  const auto refused =
      RunUpload(Request("http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/", archive));
  EXPECT_EQ(refused.error_code, -1);
  EXPECT_EQ(refused.error_message, "上传失败");
}

// A storage server that stops reading mid-transfer fails the query as a refused
// connection does, after "upload.stallTimeout".
TEST(OssUploadJob, StalledTransferFailsWithoutAnAnswer) {
  TTempFolder tmp;
  const std::string archive = (tmp / "pkg.zip").string();
  WriteFile(archive, std::string(24 << 20, 'z'));
  TFileJobContext context = DefaultFileJobContext();
  context.uploadStallTimeout = 1;
  TFormServer server(200, false, testing::TStall::MidBody);
  const auto stalled = RunUpload(Request(server.Url(), archive), true, context);
  EXPECT_EQ(stalled.error_code, -1);
  EXPECT_EQ(stalled.error_message, "上传失败");
}

TEST(OssUploadJob, MissingArchiveOrMembersFailWith9999) {
  TTempFolder tmp;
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
