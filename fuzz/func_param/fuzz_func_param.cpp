// The update library's parameter strings. The input is split at the first two NUL bytes
// into a parameter string, a name and a value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/update/func_param.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  auto next = [&rest]() {
    const size_t nul = rest.find('\0');
    std::string_view part = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view{} : rest.substr(nul + 1);
    return std::string(part);
  };
  std::string params = next();
  const std::string name = next();
  const std::string value = next();

  // Values that already hold an escape sequence cannot survive the format unchanged.
  const bool plain = value.find("&eq%") == std::string::npos && value.find("&lim%") == std::string::npos;
  if (plain && velmora::UnescapeFuncParamValue(velmora::EscapeFuncParamValue(value)) != value) std::abort();
  (void)velmora::ReadFuncParam(params, name);
  (void)velmora::UnescapeFuncParamValue(params);
  velmora::PutFuncParam(params, name, value);
  (void)velmora::ReadFuncParam(params, name);
  return 0;
}
