// JSON reading and writing shared by every subsystem.
// Values are nlohmann::ordered_json (member order kept); the writer is the project's own
// because the answers to pages need escaping rules no library offers as a whole.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

using Json = nlohmann::ordered_json;

enum class JsonEscape {
  kAscii,  // non-ASCII as \uXXXX (lowercase hex, UTF-16 units), "/" as "\/"
  kUtf8,   // non-ASCII left as UTF-8, "/" still as "\/"
};

// Compact JSON text. Strings: \" \\ \/ \b \t \n \f \r, other controls as \u00XX.
// Doubles: shortest form with at most 15 significant digits (FormatDouble).
std::string JsonWrite(const Json& value, JsonEscape escape = JsonEscape::kAscii);

// Appends one JSON string literal (with quotes) to out.
void JsonWriteString(std::string& out, std::string_view utf8, JsonEscape escape = JsonEscape::kAscii);

// Shortest general decimal form with at most 15 significant digits, "." separator,
// exponent form "1E20" / "1.5E-6" when more than 15 integer digits or |v| < 0.00001.
std::string FormatDouble(double v);
// FormatDouble appended to out, without allocating on its own.
void AppendFormattedDouble(std::string& out, double v);
// The values every number text of the program writes alike: "NAN", "INF", "-INF" and
// "0" (negative zero too). Appends v's text and returns true for those; false (and
// nothing appended) for any other value.
bool AppendSpecialDouble(std::string& out, double v);

// Lenient reading: standard JSON plus comments, single-quoted strings, unquoted member
// names and trailing commas; text after the first complete value is ignored.
// No value when the text does not start with a readable value.
std::optional<Json> JsonParseLenient(std::string_view text);

// Strict reading: standard JSON only, the whole text (blanks aside) must be the value.
std::optional<Json> JsonParseStrict(std::string_view text);

// Dotted-path access: "url.quick.bench" is member "bench" of "quick" of "url".
// Returns nullptr when any step is missing or not an object.
const Json* JsonPath(const Json& root, std::string_view dotted);

// Convenience readers on a dotted path: a missing path reads as "" / false / fallback.
std::string JsonPathString(const Json& root, std::string_view dotted);
bool JsonPathBool(const Json& root, std::string_view dotted);
long long JsonPathInt(const Json& root, std::string_view dotted, long long fallback = 0);

// A double as a whole number: truncated toward zero, clamped to the range of long long
// (NaN reads as 0). A page's 1e308 must not become an undefined conversion.
long long SaturatingInteger(double v);
// The same, clamped to the range of int.
int SaturatingInt(long long v);

// A value as text the way the JSON library prints it for a string read:
// strings as themselves, numbers and booleans in their JSON form, null and absent as "".
std::string JsonAsText(const Json* value);

}  // namespace velmora
