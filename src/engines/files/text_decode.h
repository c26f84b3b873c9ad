// Turning the bytes of a local text file into UTF-8: byte order mark first, then UTF-8
// when the bytes are valid UTF-8, else GB18030 (the code page such files come from).
#pragma once

#include <string>
#include <string_view>

#include "common/status.h"

namespace velmora::files {

// UTF-16 code units (little or big endian) to UTF-8; a lone surrogate becomes U+FFFD,
// an odd trailing byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool big_endian);

// GB18030 to UTF-8 through iconv; every undecodable byte becomes U+FFFD. Fails only
// when the C library has no GB18030 converter.
Result<std::string> Gb18030ToUtf8(std::string_view bytes);

// UTF-8 with a BOM: the rest, bad sequences as U+FFFD. FF FE / FE FF: UTF-16.
// Without a BOM: the bytes themselves when valid UTF-8, else GB18030.
Result<std::string> DecodeText(std::string_view bytes);

// Bytes to UTF-8 for texts that never carry a BOM (names inside archives).
Result<std::string> DecodeName(std::string_view bytes);

}  // namespace velmora::files
