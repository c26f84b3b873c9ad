// The service relay: a page registers a URI with a persistent query; queries of other
// pages whose path is exactly that URI are relayed to every registration, and the
// service page answers them by query id ("#/service/resolve/", "#/service/reject/").
#pragma once

#include "common/answer_codes.h"
#include "jobs/job_handler.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace velmora {

inline constexpr const char* kServiceHandlePrefix = "#/service/handle/";
inline constexpr const char* kServiceResolvePrefix = "#/service/resolve/";
inline constexpr const char* kServiceRejectPrefix = "#/service/reject/";
inline constexpr const char* kServiceAbortedPath = "#/service/aborted";

class ServiceHandler : public JobHandler {
 public:
  explicit ServiceHandler(ThreadPool& pool = ThreadPool::Shared());

  bool OnQuery(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id,
               const std::string& request, bool persistent, const QueryCallbackPtr& callback) override;
  void OnQueryCanceled(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id) override;

  // Live registrations of a URI (0 when not registered).
  int RegistrationCount(const std::string& uri);

 private:
  bool Register(int64_t query_id, const std::string& uri, bool persistent, const QueryCallbackPtr& callback);
  bool Answer(int64_t query_id, const std::string& request, bool persistent, const QueryCallbackPtr& callback,
              bool resolve);
  bool Relay(int64_t query_id, const std::string& path, const std::string& request,
             const QueryCallbackPtr& callback);

  std::mutex lock_;  // guards both maps; held across parking and signalling in Relay
  std::map<std::string, int> uri_map_;
  std::map<int64_t, std::string> query_map_;
};

}  // namespace velmora
