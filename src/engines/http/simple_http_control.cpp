#include "engines/http/simple_http_control.h"

#include "engines/http/form_encoding.h"
#include "engines/http/http_client.h"

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>

namespace velmora::http {
namespace {

constexpr int kTasksPerThread = 8;

bool IsHtmlType(const std::string& content_type) {
  std::string media = content_type.substr(0, content_type.find(';'));
  media.erase(std::remove_if(media.begin(), media.end(), [](char c) { return c == ' ' || c == '\t'; }),
              media.end());
  return strcasecmp(media.c_str(), "text/html") == 0 ||
         strcasecmp(media.c_str(), "application/xhtml+xml") == 0;
}

}  // namespace

// One request thread and its client. Counted in WorkerCount from its creation until its
// loop ends.
class SimpleHttpControl::RequestThread {
 public:
  RequestThread(SimpleHttpControl& owner, bool verify) : owner_(owner), client_(verify) {}

  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // Aborts the transfer in progress.
  void Abort() { client_.Terminate(); }
  void MarkTerminated() { terminated_.store(true); }
  HttpClient& Client() { return client_; }

 private:
  void Run();

  SimpleHttpControl& owner_;
  HttpClient client_;
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};

void SimpleHttpControl::RequestThread::Run() {
  const std::chrono::milliseconds idle_end(owner_.timings_.idle_end_ms);
  for (;;) {
    QueuedTask entry;
    {
      // Woken by a post or by Finalize; idle for idle_end, the thread ends.
      std::unique_lock lock(owner_.queue_mutex_);
      const bool woken = owner_.queue_cv_.wait_for(
          lock, idle_end, [this] { return !owner_.queue_.empty() || terminated_.load(); });
      if (!woken || terminated_.load()) break;
      entry = std::move(owner_.queue_.front());
      owner_.queue_.pop_front();
    }
    owner_.RunTask(*this, *entry.task, entry.total_timeout_ms);
  }
  owner_.worker_count_.fetch_sub(1);
  owner_.RemoveThread(this);
  owner_.WakeMonitor();  // to join this thread, and to grow the pool again if tasks wait
}

SimpleHttpControl::SimpleHttpControl(bool verify_certificates)
    : SimpleHttpControl(verify_certificates, Limits{}) {}

SimpleHttpControl::SimpleHttpControl(bool verify_certificates, Limits limits)
    : SimpleHttpControl(verify_certificates, limits, Timings{}) {}

SimpleHttpControl::SimpleHttpControl(bool verify_certificates, Limits limits, Timings timings)
    : verify_certificates_(verify_certificates), limits_(limits), timings_(timings) {}

SimpleHttpControl::~SimpleHttpControl() { Finalize(); }

std::string SimpleHttpControl::GlobalAgent() const {
  std::lock_guard lock(agent_mutex_);
  return global_agent_;
}

void SimpleHttpControl::SetGlobalAgent(std::string agent) {
  std::lock_guard lock(agent_mutex_);
  global_agent_ = std::move(agent);
}

void SimpleHttpControl::SetMaxConnectionCount(int count) {
  max_connection_count_.store(count <= 0 ? 16 : count);
  WakeMonitor();
}

void SimpleHttpControl::SetConnectTimeout(int ms) { connect_timeout_.store(ms <= 0 ? 15000 : ms); }

void SimpleHttpControl::SetReadTimeout(int ms) { read_timeout_.store(ms <= 0 ? 60000 : ms); }

void SimpleHttpControl::PostRequest(std::unique_ptr<HttpTask> task) {
  if (!task) return;
  if (task->request.UserAgent().empty()) {
    const std::string agent = GlobalAgent();
    if (!agent.empty()) task->request.SetUserAgent(agent);
  }
  // Only a time-out the task asks for itself may raise the overall one.
  const int total_timeout_ms =
      std::max({limits_.total_timeout_ms, task->connect_timeout, task->read_timeout});
  if (task->connect_timeout == 0) task->connect_timeout = ConnectTimeout();
  if (task->read_timeout == 0) task->read_timeout = ReadTimeout();
  {
    std::lock_guard lock(monitor_mutex_);
    if (finalized_) return;  // shutting down: the task is dropped unanswered
    if (!monitor_.joinable()) monitor_ = std::thread([this] { GrowOrWait(); });
  }
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back({std::move(task), Clock::now(), total_timeout_ms});
  }
  // An idle thread takes the task at once instead of at its next poll.
  queue_cv_.notify_one();
  WakeMonitor();
}

void SimpleHttpControl::WakeMonitor() {
  std::lock_guard lock(monitor_mutex_);
  monitor_signaled_ = true;
  monitor_cv_.notify_one();
}

SimpleHttpControl::QueueState SimpleHttpControl::Queue() {
  std::lock_guard lock(queue_mutex_);
  QueueState state;
  state.length = queue_.size();
  if (!queue_.empty()) state.oldest = queue_.front().since;
  return state;
}

// The monitor thread. While the pool is below its maximum, a new request thread starts
// when more than 8 tasks wait per living thread, or when the oldest waiting task has
// waited grow_after_ms: an idle thread would have taken it by then, so every thread is
// busy, perhaps with a server that barely answers, and nothing else should wait behind
// it. Otherwise it sleeps until that moment, or, with no task waiting below the maximum,
// until it is woken (WakeMonitor).
void SimpleHttpControl::GrowOrWait() {
  for (;;) {
    ReapEndedThreads();
    {
      std::lock_guard lock(monitor_mutex_);
      if (monitor_terminated_) return;
    }
    const int workers = worker_count_.load();
    const QueueState queue = Queue();
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - queue.oldest).count();
    const bool below_max = workers < MaxConnectionCount();
    if (below_max && queue.length > 0 &&
        (static_cast<size_t>(workers) * kTasksPerThread < queue.length || waited >= timings_.grow_after_ms)) {
      auto thread = std::make_unique<RequestThread>(*this, verify_certificates_);
      worker_count_.fetch_add(1);
      RequestThread* raw = thread.get();
      {
        std::lock_guard lock(pool_mutex_);
        pool_.push_back(std::move(thread));
        raw->Start();
      }
      continue;
    }
    const auto woken = [this] { return monitor_signaled_ || monitor_terminated_; };
    std::unique_lock lock(monitor_mutex_);
    if (below_max && queue.length > 0) {
      monitor_cv_.wait_for(
          lock, std::chrono::milliseconds(std::max<long long>(timings_.grow_after_ms - waited, 1)), woken);
    } else {
      monitor_cv_.wait(lock, woken);
    }
    monitor_signaled_ = false;
  }
}

void SimpleHttpControl::RemoveThread(RequestThread* thread) {
  std::lock_guard lock(pool_mutex_);
  for (auto it = pool_.begin(); it != pool_.end(); ++it) {
    if (it->get() == thread) {
      ended_.push_back(std::move(*it));
      pool_.erase(it);
      break;
    }
  }
  pool_cv_.notify_all();
}

void SimpleHttpControl::ReapEndedThreads() {
  std::vector<std::unique_ptr<RequestThread>> ended;
  {
    std::lock_guard lock(pool_mutex_);
    ended.swap(ended_);
  }
  for (auto& t : ended) t->Join();
}

void SimpleHttpControl::RunTask(RequestThread& thread, HttpTask& task, int total_timeout_ms) {
  std::optional<Response> response;
  std::string error;
  try {
    std::string body;
    HttpRequest& request = task.request;
    if (request.method != "GET") {
      if (request.ContentType() == "application/json") {
        body = task.string_data;
      } else {
        if (request.ContentType().empty() || IsHtmlType(request.ContentType())) {
          request.SetContentType("application/x-www-form-urlencoded");
        }
        body = FormBody(task.data);
      }
    }
    TransferBounds bounds;
    bounds.connect_timeout_ms = task.connect_timeout;
    bounds.read_timeout_ms = task.read_timeout;
    bounds.total_timeout_ms = total_timeout_ms;
    bounds.max_body_bytes = limits_.max_body_bytes;
    HttpAnswer answer = thread.Client().Send(request, body, bounds, task.stop);
    if (!answer.transferred) {
      error = answer.error.empty() ? "HTTP request failed" : answer.error;
    } else if (answer.status == 301 || answer.status == 302 || answer.status == 400) {
      response = Response{answer.status, std::move(answer.headers), {}};
    } else if (answer.status < 200 || answer.status >= 300) {
      error = answer.status_line.empty() ? "HTTP " + std::to_string(answer.status) : answer.status_line;
    } else {
      response = Response{answer.status, std::move(answer.headers), std::move(answer.data)};
    }
  } catch (const std::exception& e) {
    response.reset();
    error = e.what();
  }
  if (task.cont) {
    try {
      task.cont->Invoke(response ? Result<Response>(std::move(*response))
                                 : Result<Response>(Status::ConnectFailed(std::move(error))));
    } catch (...) {
      // A continuation's own failure must not end the request thread.
    }
  }
}

void SimpleHttpControl::Finalize() {
  {
    std::lock_guard lock(monitor_mutex_);
    if (finalized_) return;
    finalized_ = true;
    monitor_terminated_ = true;
    monitor_cv_.notify_all();
  }
  if (monitor_.joinable()) monitor_.join();
  {
    std::lock_guard lock(pool_mutex_);
    for (auto& t : pool_) {
      t->MarkTerminated();
      t->Abort();
    }
  }
  {
    std::lock_guard lock(queue_mutex_);
    queue_cv_.notify_all();
  }
  {
    std::unique_lock lock(pool_mutex_);
    pool_cv_.wait(lock, [this] { return pool_.empty() && worker_count_.load() == 0; });
  }
  ReapEndedThreads();
  std::deque<QueuedTask> dropped;
  {
    std::lock_guard lock(queue_mutex_);
    dropped.swap(queue_);
  }
}

}  // namespace velmora::http
