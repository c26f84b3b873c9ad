// Reading "app.config" (and other host files read as JSON): the byte-level encoding rule
// and the lenient parse. Free functions; nothing here keeps state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json_text.h"

namespace velmora {

// Bytes of a text file to UTF-8: FF FE starts UTF-16LE (a lone surrogate becomes
// U+FFFD); otherwise valid UTF-8 is taken as it is (a UTF-8 byte order mark is
// skipped); any other bytes are read one byte per character.
std::string DecodeConfigBytes(std::string_view bytes);

// Reads and decodes a whole file; no value when it is missing or unreadable.
std::optional<std::string> ReadConfigText(const std::string& path);

// The configuration document of the file at path. Throws std::runtime_error when the
// file is missing or unreadable; no value when it holds no JSON value.
std::optional<Json> LoadConfigDocument(const std::string& path);

}  // namespace velmora
