// Shared helpers of the database tests: fixture paths and descriptions.
#pragma once

#include <filesystem>
#include <string>

#include "support/fixture_path.h"
#include "support/temp_folder.h"

namespace velmora::db::testing {

inline std::string AccessFixture(const std::string& name) { return velmora::testing::SourceFixture("engines/db", name); }

// The description of an Access file as a page writes it.
inline std::string AccessDescription(const std::string& file) {
  return R"({"DriverID":"MSAcc","Database":")" + file + R"(","SystemDB":"/nowhere/System.mda"})";
}

}  // namespace velmora::db::testing
