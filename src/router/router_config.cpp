#include "router/router_config.h"

namespace velmora {

const QueryRouterConfig& DefaultRouterConfig() {
  static const QueryRouterConfig kConfig;
  return kConfig;
}

bool IsValidConfig(const QueryRouterConfig& config) {
  return !config.js_query_function.empty() && !config.js_cancel_function.empty();
}

std::string QueryMessageName(const QueryRouterConfig& config) { return config.js_query_function + "Msg"; }

std::string CancelMessageName(const QueryRouterConfig& config) { return config.js_cancel_function + "Msg"; }

std::string QueryFileMessageName(const QueryRouterConfig& config) {
  return config.js_query_function + "FileMsg";
}

}  // namespace velmora
