// UTF-8 <-> UTF-16 conversion for texts that cross the process boundary as UTF-16.
// Neither direction fails: a lone surrogate or an invalid UTF-8 sequence becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace velmora
