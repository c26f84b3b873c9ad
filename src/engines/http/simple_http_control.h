// The HTTP engine: a first-in-first-out queue of request tasks served by a pool of
// request threads that grows with the queue and shrinks when idle. Each request thread
// owns one HttpClient. Callers hand over a task with its continuation and return at
// once; the continuation runs on the request thread when the request has ended.
// The engine owns every task from PostRequest on.
#pragma once

#include "engines/http/http_request.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora {

class SimpleHttpControl {
 public:
  // Receives the end of one request, on the request thread, never under an engine lock.
  // Success: the status, the answer's header lines ("Name: value") and body text, empty
  // error. Failure: code 0, no headers, empty data and the error text.
  class Continuation {
   public:
    virtual ~Continuation() = default;
    virtual void Invoke(bool success, int response_code, const std::vector<std::string>& headers,
                        const std::string& data, const std::string& error_message) = 0;
  };

  // One request. Time-outs in milliseconds; 0 takes the engine's setting.
  struct HttpTask {
    HttpRequest request;
    int connect_timeout = 0;
    int read_timeout = 0;
    std::shared_ptr<Continuation> cont;
    std::vector<std::string> data;  // name=value lines: the form body
    std::string string_data;         // raw body when the content type is "application/json"
  };

  // Poll period of idle threads and of the monitor, and idle time after which a request
  // thread ends. Only tests shorten them.
  struct Timings {
    int poll_ms = 1000;
    int idle_end_ms = 15000;
  };

  explicit SimpleHttpControl(bool verify_certificates = true);
  SimpleHttpControl(bool verify_certificates, Timings timings);
  ~SimpleHttpControl();  // Finalize when not done yet
  SimpleHttpControl(const SimpleHttpControl&) = delete;
  SimpleHttpControl& operator=(const SimpleHttpControl&) = delete;

  void Initialize() {}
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
  void SetReadTimeout(int ms);  // 0 or less stores 60000
  int WokerCount() const { return woker_count_.load(); }  // request threads alive

 private:
  class RequestThread;

  void WakeMonitor();
  std::unique_ptr<HttpTask> TakeTask();
  size_t QueueLength();
  void GrowOrWait();
  void ReapEndedThreads();
  void RemoveThread(RequestThread* thread);
  void RunTask(RequestThread& thread, HttpTask& task);

  const bool verify_certificates_;
  const Timings timings_;

  mutable std::mutex agent_mutex_;
  std::string global_agent_;
  std::atomic<int> max_connection_count_{8};
  std::atomic<int> connect_timeout_{60000};
  std::atomic<int> read_timeout_{60000};
  std::atomic<int> woker_count_{0};

  std::mutex queue_mutex_;
  std::condition_variable queue_cv_;  // wakes idle request threads
  std::deque<std::unique_ptr<HttpTask>> queue_;

  std::mutex pool_mutex_;
  std::list<std::unique_ptr<RequestThread>> pool_;
  std::vector<std::unique_ptr<RequestThread>> ended_;  // left the pool, to be joined

  std::mutex monitor_mutex_;
  std::condition_variable monitor_cv_;
  bool monitor_signaled_ = false;
  bool monitor_terminated_ = false;
  std::thread monitor_;
  bool finalized_ = false;
};

}  // namespace velmora
