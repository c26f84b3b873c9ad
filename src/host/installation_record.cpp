#include "host/installation_record.h"

#include <glib.h>

#include <filesystem>
#include <memory>

namespace velmora {

std::string InstallationRecordPath(const std::string& productCode) {
  if (productCode.find('/') != std::string::npos || productCode == "." || productCode == "..")
    return "";
  std::string dir = std::string(g_get_user_config_dir()) + "/Brantwell";
  if (!productCode.empty()) dir += "/" + productCode;
  return dir + "/installation.ini";
}

bool RegisterInstallation(const InstallationInfo& info) {
  std::string path = InstallationRecordPath(info.productCode);
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) return false;
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> kf(g_key_file_new(), g_key_file_free);
  // Keeps whatever else another tool put into the file.
  g_key_file_load_from_file(kf.get(), path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
  std::string installed = info.installedPath;
  if (!installed.ends_with('/')) installed += '/';
  g_key_file_set_string(kf.get(), "Installation", "FileName", "Velmora");
  g_key_file_set_string(kf.get(), "Installation", "InstalledPath", installed.c_str());
  g_key_file_set_string(kf.get(), "Installation", "Name", info.name.c_str());
  g_key_file_set_string(kf.get(), "Installation", "Version", info.version.c_str());
  return g_key_file_save_to_file(kf.get(), path.c_str(), nullptr);
}

}  // namespace velmora
