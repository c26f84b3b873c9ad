// UTF-8 encoding and checking, shared by every text decoder of the project.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// Appends cp as UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD, so the
// output is always valid UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// Length of the strict UTF-8 sequence at s[i] (no overlong forms, no surrogates, nothing
// past U+10FFFF), or 0 when there is none.
size_t Utf8SequenceLength(std::string_view s, size_t i);

bool IsValidUtf8(std::string_view s);

// s with every byte that starts no valid sequence replaced by U+FFFD.
std::string RepairUtf8(std::string_view s);

}  // namespace velmora
