#include "jobs/request_envelope.h"

namespace velmora {

std::string RequestPath(std::string_view request) {
  return std::string(request.substr(0, request.find('?')));
}

std::optional<Json> RequestData(std::string_view request) {
  const size_t q = request.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  return JsonParseLenient(request.substr(q + 1));
}

}  // namespace velmora
