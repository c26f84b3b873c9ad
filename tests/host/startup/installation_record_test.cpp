#include "host/startup/installation_record.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/temp_folder.h"

namespace velmora {
namespace {

TEST(InstallationRecord, WritesTheFourValuesAndRefusesEscapingCodes) {
  velmora::testing::TempFolder tmp;
  const std::filesystem::path home = tmp / "config";  // made by the registration
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  g_reload_user_special_dirs_cache();

  ASSERT_TRUE(RegisterInstallation({"P1", "/opt/velmora", "名称", "1.0.3"}));
  std::string path = InstallationRecordPath("P1");
  EXPECT_EQ(path, (home / "Brantwell/P1/installation.ini").string());
  GKeyFile* kf = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(kf, path.c_str(), G_KEY_FILE_NONE, nullptr));
  auto get = [&](const char* key) {
    gchar* v = g_key_file_get_string(kf, "Installation", key, nullptr);
    std::string s = v ? v : "";
    g_free(v);
    return s;
  };
  EXPECT_EQ(get("FileName"), "Velmora");
  EXPECT_EQ(get("InstalledPath"), "/opt/velmora/");
  EXPECT_EQ(get("Name"), "名称");
  EXPECT_EQ(get("Version"), "1.0.3");
  g_key_file_free(kf);

  EXPECT_FALSE(RegisterInstallation({"../x", "/opt", "n", "v"}));
  EXPECT_FALSE(RegisterInstallation({"..", "/opt", "n", "v"}));
}

}  // namespace
}  // namespace velmora
