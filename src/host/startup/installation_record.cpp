#include "host/startup/installation_record.h"

#include <glib.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "common/private_files.h"
#include "framework/gobject_ptr.h"

namespace velmora {

std::string InstallationRecordPath(const std::string& product_code) {
  if (product_code.find('/') != std::string::npos || product_code == "." || product_code == "..") return "";
  std::string dir = std::string(g_get_user_config_dir()) + "/Brantwell";
  if (!product_code.empty()) dir += "/" + product_code;
  return dir + "/installation.ini";
}

bool RegisterInstallation(const InstallationInfo& info) {
  std::string path = InstallationRecordPath(info.product_code);
  if (path.empty()) return false;
  std::error_code ec;
  CreatePrivateFolders(std::filesystem::path(path).parent_path(), ec);
  if (ec) return false;
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> kf(g_key_file_new(), g_key_file_free);
  // Keeps whatever else another tool put into the file.
  g_key_file_load_from_file(kf.get(), path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
  std::string installed = info.installed_path;
  if (!installed.ends_with('/')) installed += '/';
  g_key_file_set_string(kf.get(), "Installation", "FileName", "Velmora");
  g_key_file_set_string(kf.get(), "Installation", "InstalledPath", installed.c_str());
  g_key_file_set_string(kf.get(), "Installation", "Name", info.name.c_str());
  g_key_file_set_string(kf.get(), "Installation", "Version", info.version.c_str());
  gsize length = 0;
  const GCharPtr text(g_key_file_to_data(kf.get(), &length, nullptr));
  if (!text) return false;
  // Replaced through a temporary file made owner-only; the umask cannot widen it.
  if (!g_file_set_contents_full(path.c_str(), text.get(), static_cast<gssize>(length),
                                G_FILE_SET_CONTENTS_CONSISTENT, kPrivateFileMode, nullptr))
    return false;
  return ::chmod(path.c_str(), kPrivateFileMode) == 0;
}

}  // namespace velmora
