#include "render/render_settings.h"

#include <utility>

namespace velmora::render {

namespace {
TRenderSettings& Settings() {
  static TRenderSettings settings;
  return settings;
}
}  // namespace

const TRenderSettings& RenderSettings() { return Settings(); }
void SetRenderSettings(TRenderSettings settings) { Settings() = std::move(settings); }

}  // namespace velmora::render
