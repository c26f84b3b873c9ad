#include "common/data_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace velmora {
namespace {

constexpr const char* kFolderName = "Velmora";

std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

// An XDG base folder: the variable when it holds an absolute path, else HOME/fallback.
std::string XdgBase(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  return HomeDir() + "/" + fallback;
}

}  // namespace

std::string UserDataFolder() { return XdgBase("XDG_DATA_HOME", ".local/share") + "/" + kFolderName; }

std::string UserCacheFolder() { return XdgBase("XDG_CACHE_HOME", ".cache") + "/" + kFolderName; }

std::string UserConfigFolder() { return XdgBase("XDG_CONFIG_HOME", ".config") + "/" + kFolderName; }

std::string WritableDataDir(const std::string& program_dir) {
  if (!program_dir.empty() && access(program_dir.c_str(), W_OK) == 0) return program_dir;
  std::string dir = UserDataFolder();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);  // a failure shows at the first write
  return dir;
}

std::string AppConfigPath(const std::string& program_dir) {
  std::string user = UserConfigFolder() + "/app.config";
  std::error_code ec;
  if (std::filesystem::is_regular_file(user, ec)) return user;
  return program_dir + "/app.config";
}

}  // namespace velmora
