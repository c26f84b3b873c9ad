// Shared helpers of the database tests: fixture paths and descriptions.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "common/status.h"
#include "support/fixture_path.h"
#include "support/temp_folder.h"

namespace velmora::db::testing {

inline std::string AccessFixture(const std::string& name) {
  return velmora::testing::SourceFixture("engines/db", name);
}

// The description of an Access file as a page writes it.
inline std::string AccessDescription(const std::string& file) {
  return R"({"DriverID":"MSAcc","Database":")" + file + R"(","SystemDB":"/nowhere/System.mda"})";
}

// An engine's text answer as the tests compare it: the text, or "" with msg set to the
// failure's message (msg is cleared on success).
inline std::string TextOr(Result<std::string> result, std::string& msg) {
  msg = result.IsOk() ? std::string() : result.GetStatus().Message();
  return result.IsOk() ? std::move(result).Value() : std::string();
}

// Whether status is ok, msg set to its message.
inline bool OkOr(const Status& status, std::string& msg) {
  msg = status.Message();
  return status.IsOk();
}

}  // namespace velmora::db::testing
