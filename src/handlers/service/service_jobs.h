// Jobs of the service relay: a registration that answers its persistent query once per
// relayed request, and the resolve and reject jobs that answer a waiting client query.
#pragma once

#include "common/json_text.h"
#include "jobs/js_job.h"

#include <cstdint>
#include <string>

namespace velmora {

// A registration of a service URI; runs each time a request for it is relayed and sends
// the service page {"query_id", "request"}.
class TJsServiceHandle : public TJsJob {
 public:
  // One relayed request, the payload of the URI's signal.
  struct TEveObj {
    int64_t query_id = 0;
    Json request;  // null when the client sent no data
  };

  TJsServiceHandle(int64_t query_id, CallBackPtr callback, bool run_in_main_thread, bool persistent,
                   std::string uri)
      : TJsJob(query_id, std::move(callback), run_in_main_thread, persistent), furi(std::move(uri)) {}
  void Execute() override;
  const std::string& Uri() const { return furi; }

 private:
  std::string furi;
};

// Answers the waiting client query with the JSON text of "response", then tells the
// service page it is done (an empty success).
class TJsServiceResolve : public TJsJob {
 public:
  struct TData {
    int64_t query_id = 0;
    Json response;
  };
  TJsServiceResolve(int64_t query_id, CallBackPtr callback, TData data)
      : TJsJob(query_id, std::move(callback), false, false), FData(std::move(data)) {}
  void Execute() override;

 private:
  TData FData;
};

// Fails the waiting client query with the given code and message, then answers the
// service page with an empty success.
class TJsServiceReject : public TJsJob {
 public:
  struct TData {
    int64_t query_id = 0;
    int code = 0;
    std::string message;
  };
  TJsServiceReject(int64_t query_id, CallBackPtr callback, TData data)
      : TJsJob(query_id, std::move(callback), false, false), FData(std::move(data)) {}
  void Execute() override;

 private:
  TData FData;
};

}  // namespace velmora
