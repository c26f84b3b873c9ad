// The jobs of the "simplehttp/" routes and JobContinuation, the continuation that answers a
// parked request query when the HTTP engine has finished. Each job holds the engine it
// works on (shared with the host) and a weak reference to its handler, whose worker
// keeps the parked queries.
#pragma once

#include "common/answer_codes.h"
#include "engines/http/simple_http_control.h"
#include "jobs/query_job.h"

#include <memory>
#include <string>
#include <vector>

namespace velmora {

class SimpleHttpHandler;

inline constexpr const char* kHttpSettingsFailure = "发生异常";

// What every "simplehttp/" job needs besides its query.
struct HttpJobContext {
  std::shared_ptr<http::SimpleHttpControl> engine;
  std::weak_ptr<SimpleHttpHandler> handler;
};

class HttpJobBase : public DataJob {
 public:
  using DataJob::DataJob;
  void SetContext(HttpJobContext context) { context_ = std::move(context); }

 protected:
  // Refuses a request without data (answered 1000, as a request that cannot be made).
  Status RequireData(const std::string& request);

  HttpJobContext context_;
};

// "simplehttp/http.global/get": the engine's settings.
class HttpGlobalGetJob : public HttpJobBase {
 public:
  using HttpJobBase::HttpJobBase;
  void Execute() override;
};

// "simplehttp/http.global/set": changes the settings the data names.
class HttpGlobalSetJob : public HttpJobBase {
 public:
  using HttpJobBase::HttpJobBase;
  Status Parse(const std::string& request) override { return RequireData(request); }
  void Execute() override;
};

// One request: builds the engine task from the options, parks the query and hands the
// task to the engine. The task is the job's until then.
class HttpJob : public HttpJobBase {
 public:
  HttpJob(int64_t query_id, QueryCallbackPtr callback, bool run_in_main_thread, bool persistent,
          std::string method);
  Status Parse(const std::string& request) override { return RequireData(request); }
  void Execute() override;

 private:
  std::string method_;
  std::unique_ptr<http::SimpleHttpControl::HttpTask> task_;
};

class HttpGetJob : public HttpJob {
 public:
  HttpGetJob(int64_t query_id, QueryCallbackPtr callback, bool run_in_main_thread, bool persistent)
      : HttpJob(query_id, std::move(callback), run_in_main_thread, persistent, "GET") {}
};

class HttpPostJob : public HttpJob {
 public:
  HttpPostJob(int64_t query_id, QueryCallbackPtr callback, bool run_in_main_thread, bool persistent)
      : HttpJob(query_id, std::move(callback), run_in_main_thread, persistent, "POST") {}
};

// Answers the parked query of one request from the engine's request thread. An answer
// for a query no longer parked (cancelled), or after the handler is gone, is dropped.
class JobContinuation : public http::SimpleHttpControl::Continuation {
 public:
  JobContinuation(int64_t query_id, std::weak_ptr<SimpleHttpHandler> handler)
      : query_id_(query_id), handler_(std::move(handler)) {}
  void Invoke(Result<http::SimpleHttpControl::Response> outcome) override;

 private:
  int64_t query_id_;
  std::weak_ptr<SimpleHttpHandler> handler_;
};

}  // namespace velmora
