// The request text of a query: a route path, optionally followed by "?" and JSON data.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json_text.h"

namespace velmora {

// Everything before the first "?" (the whole text when there is none).
std::string RequestPath(std::string_view request);
// The text after the first "?" read leniently as JSON; none when there is no "?" or the
// text does not parse.
std::optional<Json> RequestData(std::string_view request);

}  // namespace velmora
