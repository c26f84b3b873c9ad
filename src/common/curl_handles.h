// The libcurl handles the HTTP engine and the object-storage upload share: owners of
// easy and multi handles, header lists and MIME forms, the library's one-time set-up,
// and the transport options both clients send every request with.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace velmora {

struct CurlEasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CurlSlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlMimeFree {
  void operator()(curl_mime* form) const { curl_mime_free(form); }
};

using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlMultiPtr = std::unique_ptr<CURLM, CurlMultiCleanup>;
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistFree>;
using CurlMimePtr = std::unique_ptr<curl_mime, CurlMimeFree>;

// curl_global_init, once per process. Called before worker threads exist, it makes the
// TLS library's process-wide state outlive them.
void InitCurlOnce();

// Appends a header line; the list is kept as it was when curl cannot copy the line.
void AppendCurlLine(CurlSlistPtr& list, const char* line);

// HTTP and HTTPS only, no signals, gzip and deflate answers, TLS 1.2 or later, and the
// peer's certificate and name checked unless verify_certificates is false.
void SetTransportOptions(CURL* easy, bool verify_certificates);

// The reason a transfer failed: curl's error buffer when it says something, else the
// text of the result code.
std::string CurlFailureText(const char* error_buffer, CURLcode result);

}  // namespace velmora
