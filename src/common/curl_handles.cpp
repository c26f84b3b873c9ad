#include "common/curl_handles.h"

#include <mutex>

namespace velmora {

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void AppendCurlLine(CurlSlistPtr& list, const char* line) {
  curl_slist* longer = curl_slist_append(list.get(), line);
  if (longer != nullptr) {
    (void)list.release();  // now the head of `longer`
    list.reset(longer);
  }
}

void SetTransportOptions(CURL* easy, bool verify_certificates) {
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, verify_certificates ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, verify_certificates ? 2L : 0L);
}

std::string CurlFailureText(const char* error_buffer, CURLcode result) {
  return error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(result));
}

}  // namespace velmora
