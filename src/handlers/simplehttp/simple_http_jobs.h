// The jobs of the "simplehttp/" routes and TJsCont, the continuation that answers a
// parked request query when the HTTP engine has finished. Each job holds the engine it
// works on (shared with the host) and a weak reference to its handler, whose worker
// keeps the parked queries.
#pragma once

#include "engines/http/simple_http_control.h"
#include "jobs/js_job.h"

#include <memory>
#include <string>
#include <vector>

namespace velmora {

class TJsSimpleHttpHandler;

inline constexpr int kHttpFailureCode = 1000;
inline constexpr const char* kHttpSettingsFailure = "发生异常";

// What every "simplehttp/" job needs besides its query.
struct THttpJobContext {
  std::shared_ptr<TSimpleHttpControl> engine;
  std::weak_ptr<TJsSimpleHttpHandler> handler;
};

class TJsHttpJobBase : public TJsDataJob {
 public:
  using TJsDataJob::TJsDataJob;
  void SetContext(THttpJobContext context) { FContext = std::move(context); }

 protected:
  // Refuses a request without data (answered 1000 by the route action).
  bool RequireData(const std::string& request);

  THttpJobContext FContext;
};

// "simplehttp/http.global/get": the engine's settings.
class TJsHttpGlobalGet : public TJsHttpJobBase {
 public:
  using TJsHttpJobBase::TJsHttpJobBase;
  void Execute() override;
};

// "simplehttp/http.global/set": changes the settings the data names.
class TJsHttpGlobalSet : public TJsHttpJobBase {
 public:
  using TJsHttpJobBase::TJsHttpJobBase;
  bool Parse(const std::string& request) override { return RequireData(request); }
  void Execute() override;
};

// One request: builds the engine task from the options, parks the query and hands the
// task to the engine. The task is the job's until then.
class TJsHttp : public TJsHttpJobBase {
 public:
  TJsHttp(int64_t query_id, CallBackPtr callback, bool run_in_main_thread, bool persistent,
          std::string method);
  bool Parse(const std::string& request) override { return RequireData(request); }
  void Execute() override;

 private:
  std::string FMethod;
  std::unique_ptr<TSimpleHttpControl::TTask> FTask;
};

class TJsHttpGet : public TJsHttp {
 public:
  TJsHttpGet(int64_t query_id, CallBackPtr callback, bool run_in_main_thread, bool persistent)
      : TJsHttp(query_id, std::move(callback), run_in_main_thread, persistent, "GET") {}
};

class TJsHttpPost : public TJsHttp {
 public:
  TJsHttpPost(int64_t query_id, CallBackPtr callback, bool run_in_main_thread, bool persistent)
      : TJsHttp(query_id, std::move(callback), run_in_main_thread, persistent, "POST") {}
};

// Answers the parked query of one request from the engine's request thread. An answer
// for a query no longer parked (cancelled), or after the handler is gone, is dropped.
class TJsCont : public TSimpleHttpControl::IContinuation {
 public:
  TJsCont(int64_t query_id, std::weak_ptr<TJsSimpleHttpHandler> handler)
      : FQuery_id(query_id), FHandler(std::move(handler)) {}
  void Invoke(bool success, int response_code, const std::vector<std::string>& headers,
              const std::string& data, const std::string& error_message) override;

 private:
  int64_t FQuery_id;
  std::weak_ptr<TJsSimpleHttpHandler> FHandler;
};

}  // namespace velmora
