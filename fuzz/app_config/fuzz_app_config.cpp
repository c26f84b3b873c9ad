// "app.config" bytes: decoding, the lenient parse and the URL templates of the document.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json_text.h"
#include "host/startup/config_text.h"
#include "host/startup/url_template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = velmora::DecodeConfigBytes(bytes);
  const auto doc = velmora::JsonParseLenient(text);
  if (!doc) return 0;
  const velmora::TemplateDefaults defaults{{"app", "file:///opt/velmora"}};
  for (const char* key : {"url.quick.bench", "url.home", "url", "app", "a.b.c"})
    (void)velmora::ExpandUrl(*doc, key, defaults);
  // The document's own text as a template exercises every path it names.
  (void)velmora::ExpandTemplate(*doc, text, defaults);
  return 0;
}
