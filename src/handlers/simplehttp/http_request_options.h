// Turns the request options a page sends to "simplehttp/http.get" and
// "simplehttp/http.post" into an engine task, and the engine's answer into the object
// the page receives.
#pragma once

#include "common/json_text.h"
#include "engines/http/simple_http_control.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// "url", or protocol://host[:port]path[?params] with the scheme's default port left
// out. Throws std::invalid_argument when "url" is empty and protocol or host is too.
std::string BuildRequestUrl(const Json& options);

// Splits "data" into form lines: at every "&" and at blanks, a part beginning with a
// double quote kept whole up to its closing quote ("" inside stands for one quote).
std::vector<std::string> SplitFormLines(std::string_view text);

// Fills the task's URL, time-outs, header fields, custom header lines and body from the
// options. Throws std::invalid_argument when no URL can be built or a header name or
// value holds CR, LF or NUL.
void ApplyRequestOptions(const Json& options, http::SimpleHttpControl::HttpTask& task);

// {"statusCode", "headers", "data"}: one member per header line (a later one replaces
// an earlier one), every "Set-Cookie" line in an array; "headers" absent without lines.
Json HttpAnswerObject(int status_code, const std::vector<std::string>& header_lines, const std::string& data);

}  // namespace velmora
