#include "render/render_init_data.h"

#include "common/json_text.h"

namespace velmora::render {

std::optional<TRenderInitData> ParseRenderInitData(std::string_view json) {
  std::optional<Json> root = JsonParseStrict(json);
  if (!root || !root->is_object()) return std::nullopt;
  TRenderInitData data;
  data.settings.programDir = JsonPathString(*root, "programDir");
  data.settings.workRoot = JsonPathString(*root, "workRoot");
  data.settings.dataDir = JsonPathString(*root, "dataDir");
  data.benchClock = JsonPathBool(*root, "benchClock");
  data.trusted.SetProgramDir(data.settings.programDir);
  if (const Json* urls = JsonPath(*root, "trustedUrls"); urls && urls->is_array()) {
    for (const Json& url : *urls)
      if (url.is_string()) data.trusted.AddUrl(url.get<std::string>());
  }
  return data;
}

}  // namespace velmora::render
