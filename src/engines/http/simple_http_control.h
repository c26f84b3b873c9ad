// The HTTP engine: a first-in-first-out queue of request tasks served by a pool of
// request threads that grows with the queue and shrinks when idle. Each request thread
// owns one HttpClient. Its threads sleep until something happens (a post, a thread's
// end, a new maximum, Finalize) or a deadline of theirs comes; none polls. Callers hand over a task with its
// continuation and return at once; the continuation runs on the request thread when the request has ended.
// The engine owns every task from PostRequest on.
#pragma once

#include "common/status.h"
#include "common/stop_signal.h"
#include "engines/http/http_request.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::http {

class SimpleHttpControl {
 public:
  // What a request that succeeded gave: the status, the answer's header lines
  // ("Name: value") and its body text (empty for a redirect or 400, whose body is not read).
  struct Response {
    int status = 0;
    std::vector<std::string> headers;
    std::string data;
  };

  // Receives the end of one request, on the request thread, never under an engine lock:
  // the response, or a kConnectFailed Status with the reason (no answer, an answer
  // status outside 2xx and the redirects, a crossed limit, an abort).
  class Continuation {
   public:
    virtual ~Continuation() = default;
    virtual void Invoke(Result<Response> outcome) = 0;
  };

  // One request. Time-outs in milliseconds; 0 takes the engine's setting.
  struct HttpTask {
    HttpRequest request;
    int connect_timeout = 0;
    int read_timeout = 0;
    std::shared_ptr<Continuation> cont;
    std::vector<std::string> data;  // name=value lines: the form body
    std::string string_data;        // raw body when the content type is "application/json"
    // Stopping it aborts the transfer (its connection is closed) or, while the task
    // still waits, keeps it from being sent; the continuation then gets the abort.
    StopSignalPtr stop;
  };

  // What no request may pass, fixed for the engine's life (the host reads them from
  // "app.config"; pages cannot change them).
  struct Limits {
    long long max_body_bytes = 128LL * 1024 * 1024;  // an answer's body, decompressed
    // The whole of one request from its start; a task's own longer connect or read
    // time-out raises it for that task.
    int total_timeout_ms = 600000;
  };

  // Idle time after which a request thread ends, and how long the first waiting task
  // may wait behind busy threads before the pool grows (while below its maximum). Only
  // tests change them.
  struct Timings {
    int idle_end_ms = 15000;
    int grow_after_ms = 250;
  };

  explicit SimpleHttpControl(bool verify_certificates = true);
  SimpleHttpControl(bool verify_certificates, Limits limits);
  SimpleHttpControl(bool verify_certificates, Limits limits, Timings timings);
  ~SimpleHttpControl();  // Finalize when not done yet
  SimpleHttpControl(const SimpleHttpControl&) = delete;
  SimpleHttpControl& operator=(const SimpleHttpControl&) = delete;

  // Queues the task and returns at once. After Finalize the task is dropped unanswered.
  void PostRequest(std::unique_ptr<HttpTask> task);
  // Ends the monitor, aborts transfers in progress (their continuations get the abort
  // as a failure), waits for every request thread and drops queued tasks unanswered.
  void Finalize();

  std::string GlobalAgent() const;
  void SetGlobalAgent(std::string agent);
  int MaxConnectionCount() const { return max_connection_count_.load(); }
  void SetMaxConnectionCount(int count);  // 0 or less stores 16
  int ConnectTimeout() const { return connect_timeout_.load(); }
  void SetConnectTimeout(int ms);  // 0 or less stores 15000
  int ReadTimeout() const { return read_timeout_.load(); }
  void SetReadTimeout(int ms);                              // 0 or less stores 60000
  int WorkerCount() const { return worker_count_.load(); }  // request threads alive
  const Limits& RequestLimits() const { return limits_; }

 private:
  class RequestThread;
  using Clock = std::chrono::steady_clock;
  struct QueuedTask {
    std::unique_ptr<HttpTask> task;
    Clock::time_point since;  // when it was posted
    int total_timeout_ms = 0;
  };

  void WakeMonitor();
  struct QueueState {
    size_t length = 0;
    Clock::time_point oldest;  // when the first waiting task was posted
  };
  QueueState Queue();
  void GrowOrWait();
  void ReapEndedThreads();
  void RemoveThread(RequestThread* thread);
  void RunTask(RequestThread& thread, HttpTask& task, int total_timeout_ms);

  const bool verify_certificates_;
  const Limits limits_;
  const Timings timings_;

  mutable std::mutex agent_mutex_;
  std::string global_agent_;
  std::atomic<int> max_connection_count_{8};
  std::atomic<int> connect_timeout_{60000};
  std::atomic<int> read_timeout_{60000};
  std::atomic<int> worker_count_{0};

  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;  // wakes idle request threads
  std::deque<QueuedTask> queue_;

  std::mutex pool_mutex_;
  std::condition_variable pool_cv_;  // a request thread left the pool (Finalize waits)
  std::list<std::unique_ptr<RequestThread>> pool_;
  std::vector<std::unique_ptr<RequestThread>> ended_;  // left the pool, to be joined

  std::mutex monitor_mutex_;
  std::condition_variable monitor_cv_;
  bool monitor_signaled_ = false;
  bool monitor_terminated_ = false;
  std::thread monitor_;
  bool finalized_ = false;
};

}  // namespace velmora::http
