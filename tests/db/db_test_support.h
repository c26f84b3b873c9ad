// Shared helpers of the database tests: fixture paths and a scratch folder.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::db::testing {

inline std::string AccessFixture(const std::string& name) {
  return std::string(VELMORA_SOURCE_DIR) + "/tests/db/fixtures/" + name;
}

// A fresh temporary folder, removed with the object.
class TScratchDir {
 public:
  TScratchDir() {
    char tmpl[] = "/tmp/velmora-dbtest.XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The description of an Access file as a page writes it.
inline std::string AccessDescription(const std::string& file) {
  return R"({"DriverID":"MSAcc","Database":")" + file + R"(","SystemDB":"/nowhere/System.mda"})";
}

}  // namespace velmora::db::testing
