#include "host/startup/url_template.h"

namespace velmora {
namespace {

bool IsVariableChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '\\' || c == '/' || c == '.';
}

}  // namespace

std::string LookupTemplateValue(const Json& doc, std::string_view key_path,
                                const TemplateDefaults& defaults) {
  if (const Json* v = JsonPath(doc, key_path)) return JsonAsText(v);
  auto it = defaults.find(key_path);
  return it == defaults.end() ? std::string() : it->second;
}

std::string ExpandTemplate(const Json& doc, std::string_view text, const TemplateDefaults& defaults) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{') {
      size_t j = i + 1;
      while (j < text.size() && IsVariableChar(text[j])) ++j;
      if (j > i + 1 && j < text.size() && text[j] == '}') {
        out += LookupTemplateValue(doc, text.substr(i + 1, j - i - 1), defaults);
        i = j + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string ExpandUrl(const Json& doc, std::string_view key_path, const TemplateDefaults& defaults) {
  return ExpandTemplate(doc, JsonPathString(doc, key_path), defaults);
}

}  // namespace velmora
