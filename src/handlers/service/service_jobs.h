// Jobs of the service relay: a registration that answers its persistent query once per
// relayed request, and the resolve and reject jobs that answer a waiting client query.
#pragma once

#include "common/json_text.h"
#include "jobs/query_job.h"

#include <cstdint>
#include <string>

namespace velmora {

// A registration of a service URI; runs each time a request for it is relayed and sends
// the service page {"query_id", "request"}.
class ServiceJob : public QueryJob {
 public:
  // One relayed request, the payload of the URI's signal.
  struct ServiceEvent {
    int64_t query_id = 0;
    Json request;  // null when the client sent no data
  };

  ServiceJob(int64_t query_id, QueryCallbackPtr callback, bool run_in_main_thread, bool persistent,
                   std::string uri)
      : QueryJob(query_id, std::move(callback), run_in_main_thread, persistent), uri_(std::move(uri)) {}
  void Execute() override;
  const std::string& Uri() const { return uri_; }

 private:
  std::string uri_;
};

// Answers the waiting client query with the JSON text of "response", then tells the
// service page it is done (an empty success).
class ServiceResolveJob : public QueryJob {
 public:
  struct Payload {
    int64_t query_id = 0;
    Json response;
  };
  ServiceResolveJob(int64_t query_id, QueryCallbackPtr callback, Payload data)
      : QueryJob(query_id, std::move(callback), false, false), data_(std::move(data)) {}
  void Execute() override;

 private:
  Payload data_;
};

// Fails the waiting client query with the given code and message, then answers the
// service page with an empty success.
class ServiceRejectJob : public QueryJob {
 public:
  struct Payload {
    int64_t query_id = 0;
    int code = 0;
    std::string message;
  };
  ServiceRejectJob(int64_t query_id, QueryCallbackPtr callback, Payload data)
      : QueryJob(query_id, std::move(callback), false, false), data_(std::move(data)) {}
  void Execute() override;

 private:
  Payload data_;
};

}  // namespace velmora
