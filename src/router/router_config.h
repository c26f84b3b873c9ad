// Configuration shared by both halves of the query router: the names of the two page
// functions, from which the process-message names are derived.
#pragma once

#include <string>

namespace velmora {

struct QueryRouterConfig {
  std::string js_query_function = "cefQuery";
  std::string js_cancel_function = "cefQueryCancel";

  bool operator==(const QueryRouterConfig&) const = default;
};

// The process-wide default both halves build their router from.
const QueryRouterConfig& DefaultRouterConfig();

// Both names non-empty.
bool IsValidConfig(const QueryRouterConfig& config);

// js_query_function + "Msg" ("cefQueryMsg") and js_cancel_function + "Msg".
std::string QueryMessageName(const QueryRouterConfig& config);
std::string CancelMessageName(const QueryRouterConfig& config);
// js_query_function + "FileMsg": a query whose request travels in a file (router_messages.h).
std::string QueryFileMessageName(const QueryRouterConfig& config);

}  // namespace velmora
