#include "engines/http/http_client.h"

#include "common/curl_handles.h"
#include "engines/http/charset_decode.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace velmora::http {
namespace {

using Clock = std::chrono::steady_clock;

std::string TrimLine(const char* p, size_t n) {
  while (n > 0 && (p[n - 1] == '\r' || p[n - 1] == '\n')) --n;
  return std::string(p, n);
}

// State of one transfer, shared with curl's callbacks.
struct Transfer {
  HttpAnswer answer;
  std::string raw_body;
  long long max_body = 0;  // 0 or less: no cap
  bool over_cap = false;
  bool connected = false;
  Clock::time_point last_activity = Clock::now();
  curl_off_t last_upload = 0;
};

constexpr size_t kFirstBodyCapacity = 64 * 1024;

#ifdef CURL_WRITEFUNC_ERROR
constexpr size_t kWriteRefused = CURL_WRITEFUNC_ERROR;
#else
constexpr size_t kWriteRefused = 0;
#endif

size_t OnBody(char* p, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * n;
  // Counted here, after decompression and for chunked bodies alike; curl's own file
  // size limit sees only a declared Content-Length.
  if (t->max_body > 0 && static_cast<unsigned long long>(t->raw_body.size()) + bytes >
                             static_cast<unsigned long long>(t->max_body)) {
    t->over_cap = true;
    return kWriteRefused;
  }
  const size_t needed = t->raw_body.size() + bytes;
  if (t->max_body > 0 && needed > t->raw_body.capacity()) {
    // Capacities of the cap halved k times: the last growth goes from half the cap to
    // the cap, so a body at the cap costs the cap, not up to twice it as doubling from
    // any other size would.
    auto next = static_cast<size_t>(t->max_body);
    while (next / 2 >= needed && next / 2 >= kFirstBodyCapacity) next /= 2;
    t->raw_body.reserve(next);
  }
  t->raw_body.append(p, bytes);
  t->last_activity = Clock::now();
  return bytes;
}

size_t OnHeader(char* p, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->last_activity = Clock::now();
  std::string line = TrimLine(p, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after a 100 Continue, say) starts the header block again.
    t->answer.status_line = line;
    t->answer.headers.clear();
  } else if (!line.empty()) {
    t->answer.headers.push_back(std::move(line));
  }
  return size * n;
}

int OnPrereq(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  t->connected = true;
  t->last_activity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (ulnow != t->last_upload) {
    t->last_upload = ulnow;
    t->last_activity = Clock::now();
  }
  return 0;
}

std::string ContentTypeOf(const std::vector<std::string>& headers) {
  std::string value;
  for (const auto& h : headers) {
    if (h.size() > 13 && strncasecmp(h.c_str(), "content-type:", 13) == 0) value = h.substr(13);
  }
  return value;
}

constexpr long long kTimerSlackMs = 50;

std::string DurationText(int ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

// The handles, and the lock that lets other threads wake the multi handle while the
// request thread may replace it.
struct HttpClient::Handles {
  CurlEasyPtr easy;
  CurlMultiPtr multi;
  std::mutex wake_lock;
  std::atomic<bool> stop_requested{false};  // this transfer's stop signal fired

  void Wake() {
    std::lock_guard lock(wake_lock);
    if (multi) curl_multi_wakeup(multi.get());
  }
};

HttpClient::HttpClient(bool verify_certificates)
    : h_(std::make_unique<Handles>()), verify_(verify_certificates) {
  InitCurlOnce();
  ResetHandles();
}

HttpClient::~HttpClient() = default;

// New handles hold no connection: the cache of the old ones goes with them, so a
// connection a transfer left half-read is closed and never picked up again.
void HttpClient::ResetHandles() {
  CurlMultiPtr old_multi;
  CurlEasyPtr old_easy;
  {
    std::lock_guard lock(h_->wake_lock);
    old_multi = std::move(h_->multi);
    old_easy = std::move(h_->easy);
    h_->easy.reset(curl_easy_init());
    h_->multi.reset(curl_multi_init());
  }
  old_easy.reset();
  old_multi.reset();
}

void HttpClient::Terminate() {
  terminated_.store(true);
  h_->Wake();
}

HttpAnswer HttpClient::Send(const HttpRequest& request, const std::string& body, const TransferBounds& bounds,
                            const StopSignalPtr& stop) {
  Transfer t;
  t.max_body = bounds.max_body_bytes;
  if (!h_->easy || !h_->multi) {
    t.answer.error = "HTTP client could not be created";
    return t.answer;
  }
  if (terminated_.load() || StopRequested(stop)) {
    t.answer.error = "Operation aborted.";
    return t.answer;
  }
  h_->stop_requested.store(false);
  // The hook only flags and wakes: the request thread leaves its wait at once and
  // removes the transfer itself, which closes the connection.
  StopSignal::Registration on_stop;
  if (stop) {
    on_stop = StopSignal::OnStop(stop, [this] {
      h_->stop_requested.store(true);
      h_->Wake();
    });
  }
  CURL* e = h_->easy.get();
  curl_easy_reset(e);
  char error_buffer[CURL_ERROR_SIZE] = {};

  CurlSlistPtr headers;
  for (const auto& line : request.HeaderLines()) AppendCurlLine(headers, line.c_str());
  AppendCurlLine(headers, "Expect:");  // no 100-continue round trip before large bodies

  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  SetTransportOptions(e, verify_);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
  if (bounds.connect_timeout_ms > 0) {
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(bounds.connect_timeout_ms));
  }
  if (bounds.total_timeout_ms > 0) {
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(bounds.total_timeout_ms));
  }
  if (bounds.max_body_bytes > 0) {
    // Refuses a declared Content-Length above the cap before any of the body is read.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(bounds.max_body_bytes));
  }
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, OnPrereq);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  if (request.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
  }

  const std::string over_cap =
      "Answer body exceeds " + std::to_string(bounds.max_body_bytes) + " bytes (http.maxBodyBytes).";
  const std::string over_time = "Request exceeded its overall time-out of " +
                                DurationText(bounds.total_timeout_ms) + " (http.totalTimeout).";
  const int read_timeout_ms = bounds.read_timeout_ms;
  const auto started = Clock::now();
  const auto elapsed_ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  };

  CURLM* m = h_->multi.get();
  curl_multi_add_handle(m, e);
  CURLcode result = CURLE_OK;
  bool done = false;
  std::string failure;
  while (!done) {
    int running = 0;
    curl_multi_perform(m, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
      if (msg->msg == CURLMSG_DONE) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done) break;
    if (terminated_.load() || h_->stop_requested.load()) {
      failure = "Operation aborted.";
      break;
    }
    int wait_ms = 1000;
    if (bounds.total_timeout_ms > 0) {
      const long long time_left = bounds.total_timeout_ms - elapsed_ms();
      if (time_left <= 0) {
        failure = over_time;
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(wait_ms, time_left));
    }
    if (t.connected && read_timeout_ms > 0) {
      const auto idle =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t.last_activity).count();
      if (idle >= read_timeout_ms) {
        failure = "Read timed out.";
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(wait_ms, read_timeout_ms - idle));
    }
    curl_multi_poll(m, nullptr, 0, wait_ms, nullptr);
  }
  curl_multi_remove_handle(m, e);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
  on_stop.Reset();

  if (failure.empty() && result != CURLE_OK) {
    if (t.over_cap || result == CURLE_FILESIZE_EXCEEDED) {
      failure = over_cap;
    } else if (result == CURLE_OPERATION_TIMEDOUT && bounds.total_timeout_ms > 0 &&
               (t.connected || elapsed_ms() + kTimerSlackMs >= bounds.total_timeout_ms)) {
      // Once connected only the overall time-out is curl's to watch; before, it can also
      // be the connect time-out. curl may end it a few milliseconds early by our clock.
      failure = over_time;
    } else {
      failure = CurlFailureText(error_buffer, result);
    }
  }
  if (!failure.empty()) {
    // Whatever the connection still holds is not this client's to read any more.
    ResetHandles();
    HttpAnswer failed;
    failed.error = std::move(failure);
    return failed;
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  t.answer.transferred = true;
  t.answer.status = static_cast<int>(status);
  t.answer.data = DecodeBody(t.raw_body, CharsetOf(ContentTypeOf(t.answer.headers)));
  return std::move(t.answer);
}

}  // namespace velmora::http
