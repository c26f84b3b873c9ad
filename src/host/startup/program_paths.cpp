#include "host/startup/program_paths.h"

#include <glib.h>

#include <filesystem>

#include "framework/gobject_ptr.h"

namespace velmora {

std::string ExecutablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string ProgramDir() { return std::filesystem::path(ExecutablePath()).parent_path().string(); }

std::string DirToFileUrl(const std::string& dir) {
  GCharPtr uri(g_filename_to_uri(dir.c_str(), nullptr, nullptr));
  std::string s = uri ? uri.get() : "file://" + dir;
  while (s.size() > 8 && s.ends_with('/')) s.pop_back();
  return s;
}

std::string WorkRoot(const Json& config) {
  std::string dir = JsonPathString(config, "workDir");
  if (!dir.empty()) return dir;
  return std::string(g_get_user_data_dir()) + "/Brantwell/korvel";
}

}  // namespace velmora
