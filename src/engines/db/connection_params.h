// The page's connection description: a JSON object of connection-definition parameters
// (DriverID names the database kind, db_kinds.h), read as name/value pairs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json_text.h"
#include "common/status.h"

namespace velmora::db {

class ConnectionParams {
 public:
  // Parses the description text: a JSON object, or a JSON string holding one. Each
  // member becomes one name/value pair (strings as their text, other values as their
  // JSON text). kInvalidInput when the text is not such an object.
  Status Parse(const std::string& description);
  // The same from a description already parsed: the object itself, or a string holding
  // its text.
  Status FromJson(const Json& description);

  // Value of a parameter; names are matched without regard to letter case.
  std::optional<std::string> Get(std::string_view name) const;
  std::string GetOr(std::string_view name, std::string fallback = {}) const;

  const std::vector<std::pair<std::string, std::string>>& Items() const { return items_; }

 private:
  Status TakeMembers(const Json* description);

  std::vector<std::pair<std::string, std::string>> items_;
};

// Whether text holds part, ASCII letters compared without case (driver names, options).
bool ContainsNoCase(std::string_view text, std::string_view part);
// Whether a and b are equal, ASCII letters compared without case.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Replaces every occurrence of secret in text (when secret is not empty).
void ScrubSecret(std::string& text, const std::string& secret);

}  // namespace velmora::db
