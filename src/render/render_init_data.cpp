#include "render/render_init_data.h"

#include "common/json_text.h"

namespace velmora::render {

std::optional<RenderInitData> ParseRenderInitData(std::string_view json) {
  std::optional<Json> root = JsonParseStrict(json);
  if (!root || !root->is_object()) return std::nullopt;
  RenderInitData data;
  data.settings.program_dir = JsonPathString(*root, "programDir");
  data.settings.work_root = JsonPathString(*root, "workRoot");
  data.settings.data_dir = JsonPathString(*root, "dataDir");
  data.bench_clock = JsonPathBool(*root, "benchClock");
  data.trusted.SetProgramDir(data.settings.program_dir);
  if (const Json* urls = JsonPath(*root, "trustedUrls"); urls && urls->is_array()) {
    for (const Json& url : *urls)
      if (url.is_string()) data.trusted.AddUrl(url.get<std::string>());
  }
  return data;
}

}  // namespace velmora::render
