// Encoding one code point as UTF-8, shared by every text decoder of the project.
#pragma once

#include <string>

namespace velmora {

// Appends cp as UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD, so the
// output is always valid UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace velmora
