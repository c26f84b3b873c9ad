// Expansion of the URL templates of "app.config": every "{key.path}" is replaced, in one
// pass, by the text at that path of the same document.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "common/json_text.h"

namespace velmora {

// Variables that stand in when the document has no value at that path (the host
// offers "app": the program folder as a file URL, without a trailing slash).
using TemplateDefaults = std::map<std::string, std::string, std::less<>>;

// The text at one key path; a missing path gives the default of that name, else "".
std::string LookupTemplateValue(const Json& doc, std::string_view key_path,
                                const TemplateDefaults& defaults = {});

// Replaces every match of \{[\w\\/.]+\} (ASCII word characters, "\", "/", ".")
// left to right without overlap; inserted text is not scanned again.
std::string ExpandTemplate(const Json& doc, std::string_view text, const TemplateDefaults& defaults = {});

// ExpandTemplate of the text at keyPath.
std::string ExpandUrl(const Json& doc, std::string_view key_path, const TemplateDefaults& defaults = {});

}  // namespace velmora
