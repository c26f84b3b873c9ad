// OssUpload: posts a local archive to object storage as the browser form upload the
// web service granted (multipart/form-data: the grant's fields, then the file streamed
// from disk). Holds the request data; secrets in it are never logged.
#pragma once

#include "common/json_text.h"
#include "common/status.h"
#include "common/stop_signal.h"

#include <string>
#include <string_view>

namespace velmora::oss {

struct UploadOptions {
  bool verify_certificates = true;    // off only when "security.ignoreCertificateErrors" is set
  long connect_timeout_seconds = 30;  // "upload.connectTimeout"
  // A transfer moving less than 1 byte a second for this long fails ("upload.stallTimeout").
  long stall_timeout_seconds = 60;
  StopSignalPtr stop;  // when stopped, the transfer is aborted
};

class OssUpload {
 public:
  // data: {"filename": archive path, "body": {"host", "accessid", "policy",
  // "signature", "dir", "fileName"}}. kInvalidInput naming what is missing (no
  // "filename", no "body" object, no "host").
  static Result<OssUpload> Make(Json data, UploadOptions options = {});

  // Posts the form and gives the HTTP status of the answer, whatever it is. kConnectFailed
  // with the reason when no answer came (a failed or timed-out transfer; the reason also
  // goes to the log), kCanceled with it when the stop signal aborted the transfer, and
  // kIoError when the archive cannot be opened.
  Result<int> Upload();

  const std::string& FileName() const { return file_name_; }

 private:
  OssUpload(Json data, std::string file_name, UploadOptions options);

  Json data_;
  std::string file_name_;
  UploadOptions options_;
};

// Initialises the HTTP and TLS libraries once (also done by the first Upload). Called
// before worker threads exist, it makes the TLS library's process-wide state outlive
// them, so their per-thread state is released when they end.
void InitUploadLibraries();

// RFC 2045 quoted-printable: "=XX" for "=", controls and bytes above 126, blanks at
// the end encoded, soft line breaks keeping lines within 76 characters.
std::string QuotedPrintable(std::string_view bytes);

// The part's value: spaces and control characters removed at both ends.
std::string TrimControls(const std::string& text);

// MIME type of a file name by its extension ("application/zip" for .zip).
std::string MimeTypeOf(const std::string& file_name);

}  // namespace velmora::oss
