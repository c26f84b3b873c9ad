// The file, settings and upload routes asked through the real database handler.
#include "engines/oss/oss_upload.h"
#include "framework/testing/manual_task_runner.h"
#include "handlers/db/db_handler.h"
#include "handlers/files/file_jobs.h"

#include "router/testing/recording_callback.h"
#include "support/form_server.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using testing::RecordingCallBack;
using testing::TempFolder;
using testing::WriteFile;

RecordingCallBack::Answer Ask(DbHandler& handler, const std::string& request) {
  static int64_t next_id = 1;
  auto callback = std::make_shared<RecordingCallBack>();
  EXPECT_TRUE(handler.OnQuery(nullptr, nullptr, next_id++, request, false, callback)) << request;
  EXPECT_TRUE(callback->WaitFor(1)) << request;
  return callback->Count() > 0 ? callback->Answers().front() : RecordingCallBack::Answer{};
}

TEST(FileRoutes, WorkerRoutesAnswerThroughTheHandler) {
  oss::InitUploadLibraries();  // as the host does at start, before the pool's threads exist
  TempFolder tmp;
  std::filesystem::create_directories(tmp / "app");
  DbHandler handler(std::make_shared<testing::ManualTaskRunner>(), {},
                    {(tmp / "app").string(), (tmp / "work").string(), true});

  WriteFile(tmp / "app" / "a.txt", "x\ny");
  const std::string dir = (tmp / "app").string();
  EXPECT_EQ(Ask(handler, "korvel/getCurrentPath").response, dir);
  EXPECT_EQ(Ask(handler, "korvel/getFileList?" + JsonWrite(Json{{"path", dir + "/"}})).response, "a.txt");
  EXPECT_EQ(Ask(handler, "korvel/txt/load?" + JsonWrite(Json{{"FileName", dir + "/a.txt"}})).response,
            R"({"data":"x\r\ny\r\n"})");
  EXPECT_EQ(Ask(handler, R"(korvel/userConfig/set?{"itemName":"s","key":"k","value":"v"})").response, "v");
  EXPECT_EQ(Ask(handler, R"(korvel/userConfig/get?{"itemName":"s","key":"k"})").response, "v");
  EXPECT_EQ(Ask(handler, "korvel/dir/del?" + JsonWrite(Json{{"DirPath", (tmp / "none").string()}})).response,
            "{}");
  const auto unzip = Ask(handler, "korvel/unzip");
  EXPECT_EQ(unzip.error_code, 9999);
  EXPECT_EQ(unzip.error_message, "The request has no data");

  WriteFile(tmp / "pkg.zip", "PK");
  testing::FormServer server(204, false);
  const Json grant = {{"filename", (tmp / "pkg.zip").string()},
                      {"body", {{"host", server.Url()}, {"dir", "d/"}, {"fileName", "f"}}}};
  const auto upload = Ask(handler, "korvel/oss/upload?" + JsonWrite(grant));
  EXPECT_EQ(upload.error_code, 204);
  EXPECT_EQ(upload.error_message, "上传失败");
}

}  // namespace
}  // namespace velmora
