// The initialization data the host hands to the web process extension: a JSON object
// {"programDir", "workRoot", "dataDir", "trustedUrls": [...]} carried as a GVariant
// string. Read once by the extension's entry point.
#pragma once

#include <optional>
#include <string_view>

#include "common/origin.h"
#include "render/render_settings.h"

namespace velmora::render {

struct RenderInitData {
  RenderSettings settings;
  TrustedOrigins trusted;    // the trusted URLs' origins; file URLs under programDir
  bool bench_clock = false;  // inject the benchmark clock into trusted frames
};

// None when the text is not a JSON object.
std::optional<RenderInitData> ParseRenderInitData(std::string_view json);

}  // namespace velmora::render
