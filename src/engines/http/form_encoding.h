// application/x-www-form-urlencoded bodies as the engine sends them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::http {

// Percent-encodes UTF-8 text: letters, digits and "*", "-", ".", "_" stay, a space
// becomes "+", every other byte becomes "%XX" (upper-case hex).
std::string FormEncode(std::string_view text);

// Joins name=value lines into a form body: name and value encoded separately, a line
// without "=" encoded whole, lines joined with "&".
std::string FormBody(const std::vector<std::string>& lines);

}  // namespace velmora::http
