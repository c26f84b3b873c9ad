// The service relay: a page registers a URI with a persistent query; queries of other
// pages whose path is exactly that URI are relayed to every registration, and the
// service page answers them by query id ("#/service/resolve/", "#/service/reject/").
// The relay only carries text between callbacks it keeps: its state lives on the UI
// thread, where the router calls it, and it answers from there at once.
#pragma once

#include "common/answer_codes.h"
#include "router/query_router.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace velmora {

inline constexpr const char* kServiceHandlePrefix = "#/service/handle/";
inline constexpr const char* kServiceResolvePrefix = "#/service/resolve/";
inline constexpr const char* kServiceRejectPrefix = "#/service/reject/";
inline constexpr const char* kServiceAbortedPath = "#/service/aborted";

class ServiceHandler : public QueryHandler {
 public:
  bool OnQuery(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id, const std::string& request,
               bool persistent, const QueryCallbackPtr& callback) override;
  void OnQueryCanceled(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id) override;

  // Live registrations of a URI (0 when not registered).
  int RegistrationCount(const std::string& uri) const;

 private:
  bool Register(int64_t query_id, const std::string& uri, bool persistent, const QueryCallbackPtr& callback);
  bool Answer(const std::string& request, bool persistent, const QueryCallbackPtr& callback, bool resolve);
  bool Relay(int64_t query_id, const std::string& path, const std::string& request,
             const QueryCallbackPtr& callback);

  // URI -> its registrations' persistent queries, by query id (registration order).
  std::map<std::string, std::map<int64_t, QueryCallbackPtr>> services_;
  std::unordered_map<int64_t, std::string> registered_uris_;  // registration query id -> URI
  // Relayed client queries waiting for a resolve or a reject, by query id.
  std::unordered_map<int64_t, QueryCallbackPtr> waiting_;
};

}  // namespace velmora
