#include "engines/oss/oss_upload.h"
#include "common/curl_handles.h"
#include "common/regular_file.h"
#include "common/unique_fd.h"
#include "framework/gobject_ptr.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

namespace velmora::oss {
namespace {

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/63.0.3239.132 Safari/537.36";

std::string Member(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : JsonAsText(&*it);
}

// Reads the archive part from the open file at the offset curl asks for.
size_t ReadArchive(char* buffer, size_t size, size_t items, void* arg) {
  auto* fd = static_cast<UniqueFd*>(arg);
  for (;;) {
    const ssize_t n = ::read(fd->get(), buffer, size * items);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return CURL_READFUNC_ABORT;
  }
}

int SeekArchive(void* arg, curl_off_t offset, int origin) {
  auto* fd = static_cast<UniqueFd*>(arg);
  return ::lseek(fd->get(), static_cast<off_t>(offset), origin) < 0 ? CURL_SEEKFUNC_FAIL : CURL_SEEKFUNC_OK;
}

size_t DiscardBody(char*, size_t size, size_t items, void*) { return size * items; }

// Called by curl about once a second even while nothing moves: a non-zero answer
// aborts the transfer.
int AbortWhenStopped(void* arg, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const StopSignal*>(arg)->Stopped() ? 1 : 0;
}

void AddTextPart(curl_mime* form, const char* name, const std::string& value, const char* type,
                 const char* encoding) {
  curl_mimepart* part = curl_mime_addpart(form);
  curl_mime_name(part, name);
  curl_mime_type(part, type);
  if (std::string_view(encoding) == "quoted-printable") {
    // Encoded here rather than by curl's encoder: that one leaves the part's size
    // unknown, which turns the whole request into a chunked one without Content-Length.
    const std::string encoded = QuotedPrintable(value);
    curl_mime_data(part, encoded.data(), encoded.size());
    curl_slist* header = curl_slist_append(nullptr, "Content-Transfer-Encoding: quoted-printable");
    curl_mime_headers(part, header, 1);
  } else {
    curl_mime_data(part, value.data(), value.size());
    curl_mime_encoder(part, encoding);
  }
}

}  // namespace

void InitUploadLibraries() { InitCurlOnce(); }

std::string QuotedPrintable(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  size_t line_length = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const bool last = i + 1 == bytes.size();
    const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
    const size_t width = literal ? 1 : 3;
    if (line_length + width > 75) {  // 76 with the "=" of the soft line break
      out += "=\r\n";
      line_length = 0;
    }
    if (literal) {
      out += static_cast<char>(c);
    } else {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
    line_length += width;
  }
  return out;
}

std::string TrimControls(const std::string& text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

std::string MimeTypeOf(const std::string& file_name) {
  std::string type = "application/octet-stream";
  const GCharPtr content(g_content_type_guess(file_name.c_str(), nullptr, 0, nullptr));
  if (content) {
    const GCharPtr mime(g_content_type_get_mime_type(content.get()));
    if (mime) type = mime.get();
  }
  // Without the shared MIME database GIO knows no extension at all.
  if (type == "application/octet-stream" && std::filesystem::path(file_name).extension() == ".zip") {
    type = "application/zip";
  }
  return type;
}

OssUpload::OssUpload(Json data, std::string file_name, UploadOptions options)
    : data_(std::move(data)), file_name_(std::move(file_name)), options_(std::move(options)) {}

Result<OssUpload> OssUpload::Make(Json data, UploadOptions options) {
  if (!data.is_object()) return Status::InvalidInput("The upload request has no data");
  std::string file_name = Member(data, "filename");
  if (file_name.empty()) return Status::InvalidInput("The upload request has no \"filename\"");
  if (file_name.find('\0') != std::string::npos)
    return Status::InvalidInput("\"filename\" holds a NUL character");
  const auto body = data.find("body");
  if (body == data.end() || !body->is_object()) {
    return Status::InvalidInput("The upload request has no \"body\" object");
  }
  if (Member(*body, "host").empty()) return Status::InvalidInput("The upload grant has no \"host\"");
  return OssUpload(std::move(data), std::move(file_name), std::move(options));
}

Result<int> OssUpload::Upload() {
  InitUploadLibraries();
  const Json& body = data_.at("body");

  // Only a regular file: a FIFO would hold the request open, a device never end it.
  RegularFile opened = OpenRegularFile(file_name_);
  if (opened.fd.get() < 0)
    return Status::IoError("Cannot open the archive " + file_name_ + ": " + opened.why);
  UniqueFd archive = std::move(opened.fd);
  const std::string archive_name = std::filesystem::path(file_name_).filename().string();

  const CurlEasyPtr curl(curl_easy_init());
  if (!curl) return Status::IoError("Cannot create an HTTP client");
  const CurlMimePtr form(curl_mime_init(curl.get()));

  AddTextPart(form.get(), "name", archive_name, "text/plain", "quoted-printable");
  AddTextPart(form.get(), "OSSAccessKeyId", Member(body, "accessid"), "text/plain; charset=utf8",
              "quoted-printable");
  AddTextPart(form.get(), "policy", Member(body, "policy"), "text/plain; charset=utf8", "8bit");
  AddTextPart(form.get(), "signature", TrimControls(Member(body, "signature")), "text/plain; charset=utf8",
              "8bit");
  AddTextPart(form.get(), "success_action_status", "200", "text/plain", "quoted-printable");
  AddTextPart(form.get(), "key", Member(body, "dir") + Member(body, "fileName") + ".zip", "text/plain",
              "quoted-printable");
  curl_mimepart* file = curl_mime_addpart(form.get());
  curl_mime_name(file, "file");
  curl_mime_data_cb(file, static_cast<curl_off_t>(opened.size), ReadArchive, SeekArchive, nullptr, &archive);
  curl_mime_filename(file, archive_name.c_str());
  curl_mime_type(file, MimeTypeOf(archive_name).c_str());
  curl_mime_encoder(file, "binary");

  CurlSlistPtr headers;
  for (const char* h : {"Accept: */*", "Accept-Language: zh-CN,zh;q=0.9",
                        "Expect:"}) {  // no 100-continue round trip before the body
    AppendCurlLine(headers, h);
  }

  CURL* c = curl.get();
  const std::string host = Member(body, "host");
  curl_easy_setopt(c, CURLOPT_URL, host.c_str());
  SetTransportOptions(c, options_.verify_certificates);
  curl_easy_setopt(c, CURLOPT_MIMEPOST, form.get());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, DiscardBody);

  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, std::max(options_.connect_timeout_seconds, 1L));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(options_.stall_timeout_seconds, 1L));
  if (options_.stop) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, AbortWhenStopped);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, options_.stop.get());
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }

  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  const CURLcode result = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status > 0) return static_cast<int>(status);
  const std::string reason = result != CURLE_OK ? CurlFailureText(error_text, result) : "no answer";
  if (StopRequested(options_.stop)) return Status::Canceled(reason);
  if (result != CURLE_OK) std::fprintf(stderr, "Velmora: upload failed: %s\n", reason.c_str());
  return Status::ConnectFailed(reason);
}

}  // namespace velmora::oss
