// The file a large request travels in (router_messages.h, kMaxMessageRequestUnits): the
// page's router writes the text as UTF-8 into a sealed memory file, the host's router
// reads it back. The file lives in memory only and is gone with its last descriptor.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace velmora {

// A new memory file holding text as UTF-8 (as Utf16ToUtf8 gives it), sealed against
// every change; none when the system refuses one, with the reason in error.
std::optional<UniqueFd> WriteRequestFile(std::u16string_view text, std::string& error);

// The whole text of the file fd, made valid UTF-8; none when it holds more than
// max_bytes (nothing is read then) or cannot be read, with the reason in error.
std::optional<std::string> ReadRequestFile(int fd, size_t max_bytes, std::string& error);

}  // namespace velmora
