// Request texts as pages send them: route path, "?", lenient JSON. Everything the
// lenient reader accepts must be written back as JSON the strict reader takes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json_text.h"
#include "jobs/request_envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = velmora::RequestPath(text);
  if (path.size() > text.size() || text.substr(0, path.size()) != path) std::abort();

  for (const auto& parsed :
       {velmora::RequestData(text), velmora::JsonParseLenient(text), velmora::JsonParseStrict(text)}) {
    if (!parsed) continue;
    for (auto escape : {velmora::JsonEscape::kAscii, velmora::JsonEscape::kUtf8}) {
      const std::string written = velmora::JsonWrite(*parsed, escape);
      if (!velmora::JsonParseStrict(written)) std::abort();
    }
    (void)velmora::JsonPathString(*parsed, "a.b");
    (void)velmora::JsonPathInt(*parsed, "a");
    (void)velmora::JsonPathBool(*parsed, "b");
  }
  return 0;
}
