// Folders the host hands to the web process at start (the extension's initialization
// data): the program folder, the work root and the folder for generated files such as
// "dumps/". Set once by the extension's entry point (or a test) before any page runs.
#pragma once

#include <string>

namespace velmora::render {

struct RenderSettings {
  std::string program_dir;
  std::string work_root;
  std::string data_dir;
};

const RenderSettings& CurrentRenderSettings();
void SetRenderSettings(RenderSettings settings);

}  // namespace velmora::render
