#include "engines/oss/oss_upload.h"

#include "support/form_server.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace velmora::oss {
namespace {

using testing::FormServer;
using testing::HeaderValue;
using testing::TempFolder;
using testing::WriteFile;

Json Grant(const std::string& url, const std::string& archive) {
  return Json{{"filename", archive},
              {"body",
               {{"host", url},
                {"accessid", "LTAI=k\xC3\xA9y"},
                {"policy", "velmora-secret-eyJleHBpcmF0aW9uIjoiMjAyNiJ9=="},
                {"signature", " velmora-secret-c2lnbmF0dXJl+/=\r\n"},
                {"dir", "accounts/2026/"},
                {"fileName", "ledger-01"}}}};
}

// The HTTP status an upload of a well-formed grant got (-1 when it got none).
int Answered(const Json& grant, UploadOptions options = {}) {
  auto upload = OssUpload::Make(grant, std::move(options));
  if (!upload.IsOk()) {
    ADD_FAILURE() << upload.GetStatus().Message();
    return -1;
  }
  const Result<int> status = upload->Upload();
  if (!status.IsOk()) ADD_FAILURE() << status.GetStatus().Message();
  return status.IsOk() ? status.Value() : -1;
}

// Why an upload of a well-formed grant failed (ok when it did not).
Status Failed(const Json& grant, UploadOptions options = {}) {
  auto upload = OssUpload::Make(grant, std::move(options));
  if (!upload.IsOk()) {
    ADD_FAILURE() << upload.GetStatus().Message();
    return Status::Ok();
  }
  const Result<int> status = upload->Upload();
  return status.IsOk() ? Status::Ok() : status.GetStatus();
}

std::string TextPart(const std::string& boundary, const std::string& name, const std::string& type,
                     const std::string& encoding, const std::string& value) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
         "\"\r\nContent-Type: " + type + "\r\nContent-Transfer-Encoding: " + encoding + "\r\n\r\n" + value +
         "\r\n";
}

TEST(OssUpload, PostsTheSevenPartsInOrderWithTheirEncodings) {
  TempFolder tmp;
  const std::string zip_bytes = std::string("PK\x03\x04", 4) + std::string("\0\r\n=\xFF binary", 11);
  WriteFile(tmp / "local-name.zip", zip_bytes);
  FormServer server(200, true);

  EXPECT_EQ(Answered(Grant(server.Url(), (tmp / "local-name.zip").string())), 200);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_TRUE(r.head.starts_with("POST /upload HTTP/1.1\r\n")) << r.head;
  EXPECT_EQ(HeaderValue(r.head, "Accept"), "*/*");
  EXPECT_EQ(HeaderValue(r.head, "Accept-Language"), "zh-CN,zh;q=0.9");
  EXPECT_EQ(HeaderValue(r.head, "Accept-Encoding"), "gzip, deflate");
  EXPECT_EQ(HeaderValue(r.head, "User-Agent"),
            "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/63.0.3239.132 Safari/537.36");
  EXPECT_EQ(HeaderValue(r.head, "Expect"), "");
  EXPECT_EQ(HeaderValue(r.head, "Transfer-Encoding"), "");
  EXPECT_EQ(HeaderValue(r.head, "Content-Length"), std::to_string(r.body.size()));
  const std::string content_type = HeaderValue(r.head, "Content-Type");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_TRUE(content_type.starts_with(prefix)) << content_type;
  const std::string b = content_type.substr(prefix.size());

  const std::string expected =
      TextPart(b, "name", "text/plain", "quoted-printable", "local-name.zip") +
      TextPart(b, "OSSAccessKeyId", "text/plain; charset=utf8", "quoted-printable", "LTAI=3Dk=C3=A9y") +
      TextPart(b, "policy", "text/plain; charset=utf8", "8bit",
               "velmora-secret-eyJleHBpcmF0aW9uIjoiMjAyNiJ9==") +
      TextPart(b, "signature", "text/plain; charset=utf8", "8bit", "velmora-secret-c2lnbmF0dXJl+/=") +
      TextPart(b, "success_action_status", "text/plain", "quoted-printable", "200") +
      TextPart(b, "key", "text/plain", "quoted-printable", "accounts/2026/ledger-01.zip") + "--" + b +
      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"local-name.zip\"\r\n"
      "Content-Type: application/zip\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
      zip_bytes + "\r\n--" + b + "--\r\n";
  EXPECT_EQ(r.body, expected) << r.head;
}

TEST(OssUpload, StatusOtherThan200AndNoAnswerAreReportedAsCodes) {
  TempFolder tmp;
  WriteFile(tmp / "a.zip", "PK");
  for (const int status : {204, 403, 500}) {
    FormServer server(status, false);
    EXPECT_EQ(Answered(Grant(server.Url(), (tmp / "a.zip").string())), status);
  }
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::ClosedPort()) + "/";
  const Status no_answer = Failed(Grant(closed, (tmp / "a.zip").string()));
  EXPECT_EQ(no_answer.GetKind(), Status::Kind::kConnectFailed);
  EXPECT_FALSE(no_answer.Message().empty());
}

TEST(OssUpload, MissingArchiveOrGrantMembersAreErrors) {
  TempFolder tmp;
  EXPECT_EQ(Failed(Grant("http://127.0.0.1:1/", (tmp / "none.zip").string())).GetKind(),
            Status::Kind::kIoError);
  for (const Json& data : {Json::object(), Json{{"filename", "x.zip"}},
                           Json{{"filename", "x.zip"}, {"body", "text"}}, Json{{"body", Json::object()}}}) {
    const auto made = OssUpload::Make(data);
    ASSERT_FALSE(made.IsOk()) << data;
    EXPECT_EQ(made.GetStatus().GetKind(), Status::Kind::kInvalidInput) << data;
  }
  // Only a regular file is sent: a FIFO without a writer would hold the upload open, a
  // device never end it. Both fail at once, before any connection.
  ASSERT_EQ(::mkfifo((tmp / "pipe.zip").c_str(), 0600), 0);
  for (const std::string& path : {(tmp / "pipe.zip").string(), std::string("/dev/zero")}) {
    const Status refused = Failed(Grant("http://127.0.0.1:1/", path));
    EXPECT_EQ(refused.GetKind(), Status::Kind::kIoError) << path;
    EXPECT_NE(refused.Message().find(", not a regular file"), std::string::npos) << refused.Message();
  }
}

void WriteZeros(const std::filesystem::path& path, size_t megabytes) {
  std::ofstream out(path, std::ios::binary);
  const std::string chunk(1 << 20, '\0');
  for (size_t i = 0; i < megabytes; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

// A stalled storage server: one that stops reading the body (more than the socket
// buffers hold is sent) and one that reads it all and never answers. Without the stall
// limit both uploads would wait for ever; with it, or with the stop signal, they end
// without an answer and say why.
TEST(OssUpload, StalledServerEndsByTheStallLimitOrTheStopSignal) {
  TempFolder tmp;
  WriteZeros(tmp / "big.zip", 24);
  struct Case {
    testing::Stall stall;
    bool stop;  // stopped 300 ms in (stall limit 60 s), else a stall limit of 1 s
    const char* reason;
  };
  for (const Case c : {Case{testing::Stall::kMidBody, false, "Operation too slow"},
                       Case{testing::Stall::kBeforeAnswer, false, "Operation too slow"},
                       Case{testing::Stall::kMidBody, true, "aborted"},
                       Case{testing::Stall::kBeforeAnswer, true, "aborted"}}) {
    SCOPED_TRACE(std::string(c.stop ? "stopped, " : "stall limit, ") +
                 (c.stall == testing::Stall::kMidBody ? "mid-body" : "before the answer"));
    FormServer server(200, false, c.stall);
    UploadOptions options;
    options.stall_timeout_seconds = c.stop ? 60 : 1;
    options.stop = std::make_shared<StopSignal>();
    std::thread stopper;
    if (c.stop) {
      stopper = std::thread([stop = options.stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop->Stop();
      });
    }
    const auto start = std::chrono::steady_clock::now();
    const Status no_answer = Failed(Grant(server.Url(), (tmp / "big.zip").string()), options);
    const auto took = std::chrono::steady_clock::now() - start;
    if (stopper.joinable()) stopper.join();
    // curl's speed is an average over the last 5 s, so a stall is seen up to 5 s late.
    EXPECT_LT(took, std::chrono::seconds(c.stop ? 5 : 20));
    EXPECT_EQ(no_answer.GetKind(), c.stop ? Status::Kind::kCanceled : Status::Kind::kConnectFailed);
    EXPECT_NE(no_answer.Message().find(c.reason), std::string::npos) << no_answer.Message();
  }
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(OssUpload, LargeArchiveIsStreamedWithFlatMemory) {
  TempFolder tmp;
  const auto archive = tmp / "big.zip";
  constexpr size_t kChunk = 1 << 20;
  constexpr size_t kChunks = 50;
  {
    std::ofstream out(archive, std::ios::binary);
    const std::string chunk(kChunk, 'z');
    for (size_t i = 0; i < kChunks; ++i) out.write(chunk.data(), kChunk);
  }
  FormServer server(200, false);
  const long before = PeakRssKb();
  EXPECT_EQ(Answered(Grant(server.Url(), archive.string())), 200);
  const long grown = PeakRssKb() - before;
  RecordProperty("peak_rss_growth_kib", static_cast<int>(grown));
  EXPECT_LT(grown, 16 * 1024) << "peak memory grew by " << grown << " KiB";
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_GT(requests[0].body_size, kChunk * kChunks);
}

TEST(OssUpload, QuotedPrintableEncoding) {
  EXPECT_EQ(QuotedPrintable("plain/text-1.zip"), "plain/text-1.zip");
  EXPECT_EQ(QuotedPrintable("a=b c "), "a=3Db c=20");
  EXPECT_EQ(QuotedPrintable("\r\n\xE6"), "=0D=0A=E6");
  const std::string long_value(100, 'x');
  EXPECT_EQ(QuotedPrintable(long_value), std::string(75, 'x') + "=\r\n" + std::string(25, 'x'));
}

TEST(OssUpload, TrimControlsAndMimeTypes) {
  EXPECT_EQ(TrimControls("\t abc=\r\n"), "abc=");
  EXPECT_EQ(TrimControls("\r\n"), "");
  EXPECT_EQ(MimeTypeOf("a.zip"), "application/zip");
}

}  // namespace
}  // namespace velmora::oss
