#include "common/data_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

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

bool InGroup(gid_t gid) {
  if (gid == getegid()) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

}  // namespace

std::string UserDataFolder() { return XdgBase("XDG_DATA_HOME", ".local/share") + "/" + kFolderName; }

std::string UserCacheFolder() { return XdgBase("XDG_CACHE_HOME", ".cache") + "/" + kFolderName; }

std::string UserConfigFolder() { return XdgBase("XDG_CONFIG_HOME", ".config") + "/" + kFolderName; }

bool ProgramFolderIsReadOnly(const std::string& program_dir) {
  if (program_dir.empty()) return true;
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::weakly_canonical(program_dir, ec);
  const std::string path = ec ? program_dir : real.string();
  for (const char* installed : {"/opt/", "/usr/"})
    if (path.starts_with(installed)) return true;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
  struct statvfs fs {};
  if (statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) return true;  // a read-only mount
  // The bits of the class the user falls in, as the kernel reads them for anyone but root.
  if (st.st_uid == geteuid()) return (st.st_mode & S_IWUSR) == 0;
  if (InGroup(st.st_gid)) return (st.st_mode & S_IWGRP) == 0;
  return (st.st_mode & S_IWOTH) == 0;
}

std::string WritableDataDir(const std::string& program_dir) {
  if (!ProgramFolderIsReadOnly(program_dir)) return program_dir;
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
