#include "router/router_config.h"

namespace velmora {

const TCefMessageRouterConfig& DefaultRouterConfig() {
  static const TCefMessageRouterConfig config;
  return config;
}

bool IsValidConfig(const TCefMessageRouterConfig& config) {
  return !config.js_query_function.empty() && !config.js_cancel_function.empty();
}

std::string QueryMessageName(const TCefMessageRouterConfig& config) {
  return config.js_query_function + "Msg";
}

std::string CancelMessageName(const TCefMessageRouterConfig& config) {
  return config.js_cancel_function + "Msg";
}

}  // namespace velmora
