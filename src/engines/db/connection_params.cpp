#include "engines/db/connection_params.h"

#include "common/json_text.h"

#include <algorithm>
#include <cctype>

namespace velmora::db {

bool ContainsNoCase(std::string_view text, std::string_view part) {
  auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return it != text.end();
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

Status ConnectionParams::Parse(const std::string& description) {
  auto value = JsonParseLenient(description);
  if (value && value->is_string()) value = JsonParseLenient(value->get<std::string>());
  return TakeMembers(value ? &*value : nullptr);
}

Status ConnectionParams::FromJson(const Json& description) {
  if (description.is_string()) return Parse(description.get<std::string>());
  return TakeMembers(&description);
}

Status ConnectionParams::TakeMembers(const Json* description) {
  items_.clear();
  if (!description || !description->is_object())
    return Status::InvalidInput("The connection description is not a JSON object");
  for (const auto& [name, member] : description->items()) {
    items_.emplace_back(
        name, member.is_string() ? member.get<std::string>() : JsonWrite(member, JsonEscape::kUtf8));
  }
  return Status::Ok();
}

std::optional<std::string> ConnectionParams::Get(std::string_view name) const {
  for (const auto& [k, v] : items_)
    if (EqualsNoCase(k, name)) return v;
  return std::nullopt;
}

std::string ConnectionParams::GetOr(std::string_view name, std::string fallback) const {
  auto v = Get(name);
  return v ? *v : std::move(fallback);
}

void ScrubSecret(std::string& text, const std::string& secret) {
  // Very short secrets would match ordinary words; no driver echoes them anyway.
  if (secret.size() < 3) return;
  size_t pos = 0;
  while ((pos = text.find(secret, pos)) != std::string::npos) {
    text.replace(pos, secret.size(), "***");
    pos += 3;
  }
}

}  // namespace velmora::db
