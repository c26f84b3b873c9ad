// Folders the host hands to the web process at start (the extension's initialization
// data): the program folder, the work root and the folder for generated files such as
// "dumps/". Set once by the extension's entry point (or a test) before any page runs.
#pragma once

#include <string>

namespace velmora::render {

struct TRenderSettings {
  std::string programDir;
  std::string workRoot;
  std::string dataDir;
};

const TRenderSettings& RenderSettings();
void SetRenderSettings(TRenderSettings settings);

}  // namespace velmora::render
