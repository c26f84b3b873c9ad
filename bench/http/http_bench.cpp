// 2,000 "simplehttp/http.get" requests of a 10 KB answer, 200 in flight, through the
// handler and the engine, against the same requests made by the curl command-line tool
// (one process, --parallel --parallel-max 8), both against one local keep-alive server
// started here. Prints both throughputs, their ratio and the engine's highest thread count.
// Then 1,000 requests posted at once to a server that takes 20 ms per answer: the
// engine's request threads must grow to its cap (maxConnectionCount, 8) and no further;
// prints the time against curl with the same cap, and the peak resident memory.
#include "handlers/simplehttp/simple_http_handler.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRequests = 2000;
constexpr int kInFlight = 200;
constexpr size_t kAnswerSize = 10 * 1024;
constexpr int kBurst = 1000;
constexpr int kBurstAnswerMs = 20;

// Thread-per-connection HTTP/1.1 server answering every request with the same 10 KB,
// after answer_ms.
class BenchServer {
 public:
  explicit BenchServer(int answer_ms = 0) : answer_ms_(answer_ms) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), len);
    listen(listener_, 512);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    answer_ = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
              std::to_string(kAnswerSize) + "\r\n\r\n" + std::string(kAnswerSize, 'a');
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~BenchServer() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    acceptor_.join();
    for (int fd : fds_) shutdown(fd, SHUT_RDWR);
    for (auto& t : connections_) t.join();
    for (int fd : fds_) close(fd);
  }
  int Port() const { return port_; }

 private:
  void Accept() {
    for (;;) {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fds_.push_back(fd);
      connections_.emplace_back([this, fd] { Serve(fd); });
    }
  }
  void Serve(int fd) {
    std::string pending;
    char buf[8192];
    while (!stop_) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
      size_t end;
      while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
        pending.erase(0, end + 4);
        if (answer_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer_ms_));
        size_t sent = 0;
        while (sent < answer_.size()) {
          const ssize_t w = write(fd, answer_.data() + sent, answer_.size() - sent);
          if (w <= 0) break;
          sent += static_cast<size_t>(w);
        }
      }
    }
  }

  int answer_ms_;
  int listener_ = -1;
  int port_ = 0;
  std::string answer_;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
  std::vector<int> fds_;  // closed with the server, not before: their numbers stay unique
};

// Counts answers and wakes the driver.
class Tally {
 public:
  void Done(bool ok) {
    std::lock_guard lock(mutex_);
    ++done_;
    if (!ok) ++failed_;
    cv_.notify_one();
  }
  int WaitForMore(int seen) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(50), [&] { return done_ > seen; });
    return done_;
  }
  int Failed() {
    std::lock_guard lock(mutex_);
    return failed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int done_ = 0;
  int failed_ = 0;
};

class BenchCallBack final : public velmora::QueryCallback {
 public:
  explicit BenchCallBack(Tally& tally) : tally_(tally) {}
  void Success(std::string response) override { tally_.Done(response.size() > kAnswerSize); }
  void Failure(int, const std::string& message) override {
    std::fprintf(stderr, "failure: %s\n", message.c_str());
    tally_.Done(false);
  }

 private:
  Tally& tally_;
};

struct EngineRun {
  double seconds = 0;
  int failed = 0;
  int highest_threads = 0;
};

EngineRun RunEngine(int port, int requests = kRequests, int in_flight = kInFlight) {
  auto engine = std::make_shared<velmora::http::SimpleHttpControl>();
  auto handler = velmora::SimpleHttpHandler::New(engine);
  const std::string request =
      "simplehttp/http.get?{\"url\":\"http://127.0.0.1:" + std::to_string(port) + "/data\"}";
  Tally tally;
  auto callback = std::make_shared<BenchCallBack>(tally);
  EngineRun run;
  const auto start = Clock::now();
  int sent = 0;
  int done = 0;
  int64_t query_id = 0;
  while (done < requests) {
    while (sent < requests && sent - done < in_flight) {
      handler->OnQuery(nullptr, nullptr, ++query_id, request, false, callback);
      ++sent;
    }
    done = tally.WaitForMore(done);
    run.highest_threads = std::max(run.highest_threads, engine->WorkerCount());
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.failed = tally.Failed();
  engine->Finalize();
  return run;
}

double RunCurl(int port, int requests = kRequests, int parallel = 8) {
  const std::string config = "/tmp/velmora_http_bench_" + std::to_string(getpid()) + ".curl";
  {
    std::ofstream out(config);
    for (int i = 0; i < requests; ++i) {
      out << "url = \"http://127.0.0.1:" << port << "/data\"\noutput = \"/dev/null\"\n";
    }
  }
  const std::string command = "curl --silent --no-progress-meter --show-error --parallel --parallel-max " +
                              std::to_string(parallel) + " --compressed -K " + config;
  const auto start = Clock::now();
  const int rc = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::remove(config.c_str());
  if (rc != 0) std::fprintf(stderr, "curl ended with %d\n", rc);
  return seconds;
}

}  // namespace

int main() {
  BenchServer server;
  RunEngine(server.Port());  // warm-up: threads, connections, the job pool
  const double curl_seconds = RunCurl(server.Port());
  const EngineRun engine = RunEngine(server.Port());
  const double curl_rate = kRequests / curl_seconds;
  const double engine_rate = kRequests / engine.seconds;
  std::printf("http.get x%d (10 KB, %d in flight): engine %.0f req/s, curl --parallel-max 8 %.0f req/s\n",
              kRequests, kInFlight, engine_rate, curl_rate);
  std::printf("ratio engine/curl: %.2fx (goal >= 0.80x); engine request threads reached: %d; failures: %d\n",
              engine_rate / curl_rate, engine.highest_threads, engine.failed);

  BenchServer slow(kBurstAnswerMs);
  const int cap = velmora::http::SimpleHttpControl().MaxConnectionCount();
  const EngineRun burst = RunEngine(slow.Port(), kBurst, kBurst);
  const double curl_burst = RunCurl(slow.Port(), kBurst, cap);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf(
      "%d at once, %d ms per answer: engine %.2f s, curl --parallel-max %d %.2f s, ratio time curl/engine "
      "%.2fx;"
      " request threads reached %d of the cap %d (%s); failures: %d; peak resident memory %ld MB\n",
      kBurst, kBurstAnswerMs, burst.seconds, cap, curl_burst, curl_burst / burst.seconds,
      burst.highest_threads, cap, burst.highest_threads <= cap ? "respected" : "EXCEEDED", burst.failed,
      ru.ru_maxrss / 1024);
  return engine.failed == 0 && burst.failed == 0 && burst.highest_threads <= cap ? 0 : 1;
}
