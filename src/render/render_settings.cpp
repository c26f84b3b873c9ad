#include "render/render_settings.h"

#include <utility>

namespace velmora::render {

namespace {
RenderSettings& Settings() {
  static RenderSettings settings;
  return settings;
}
}  // namespace

const RenderSettings& CurrentRenderSettings() { return Settings(); }
void SetRenderSettings(RenderSettings settings) { Settings() = std::move(settings); }

}  // namespace velmora::render
