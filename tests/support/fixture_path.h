// Paths of the committed test fixtures: tests/<area>/fixtures/<name> in the source tree.
// VELMORA_SOURCE_DIR is defined for every test target (velmora_test).
#pragma once

#include <string>
#include <string_view>

namespace velmora::testing {

inline std::string SourceFixture(std::string_view area, std::string_view name) {
  return std::string(VELMORA_SOURCE_DIR) + "/tests/" + std::string(area) + "/fixtures/" + std::string(name);
}

}  // namespace velmora::testing
