// Folders the host hands to the web process at start (the extension's initialization
// data): the program folder, the work root and the folder for generated files such as
// "dumps/". The extension gives them to the modules in their environment
// (render_module.h).
#pragma once

#include <string>

namespace velmora::render {

struct RenderSettings {
  std::string program_dir;
  std::string work_root;
  std::string data_dir;
};

}  // namespace velmora::render
