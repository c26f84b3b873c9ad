// Turns an HTTP answer body into UTF-8 text by the charset its Content-Type declares.
#pragma once

#include <string>
#include <string_view>

namespace velmora::http {

// The "charset" parameter of a Content-Type value (unquoted), empty when none.
std::string CharsetOf(std::string_view content_type);

// Decodes `body` from `charset` to UTF-8. An empty, UTF-8 or unknown charset reads the
// body as UTF-8; bytes that do not decode become U+FFFD.
std::string DecodeBody(std::string_view body, std::string_view charset);

}  // namespace velmora::http
