#include "engines/excel/number_format.h"

#include <string>

namespace velmora::excel {

bool IsBuiltinDateFormat(uint32_t id) {
  return (id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
}

namespace {

bool StartsWith(std::string_view s, size_t i, std::string_view what) {
  return s.size() - i >= what.size() && s.compare(i, what.size(), what) == 0;
}

bool StartsWithNoCase(std::string_view s, size_t i, std::string_view what) {
  if (s.size() - i < what.size()) return false;
  for (size_t k = 0; k < what.size(); ++k)
    if ((s[i + k] | 0x20) != (what[k] | 0x20)) return false;
  return true;
}

bool IsElapsed(std::string_view inside) {
  if (inside.empty()) return false;
  char c = static_cast<char>(inside[0] | 0x20);
  if (c != 'h' && c != 'm' && c != 's') return false;
  for (char x : inside)
    if (static_cast<char>(x | 0x20) != c) return false;
  return true;
}

}  // namespace

bool IsDateFormatCode(std::string_view code) {
  static constexpr std::string_view kCjk[] = {"年", "月", "日", "时", "時", "分", "秒", "上午", "下午"};
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    switch (c) {
      case '"': {
        size_t e = code.find('"', i + 1);
        if (e == std::string_view::npos) return false;
        i = e;
        continue;
      }
      case '\\':
      case '_':
      case '*':
        ++i;  // the next character is literal / a fill / a space width
        continue;
      case '[': {
        size_t e = code.find(']', i + 1);
        if (e == std::string_view::npos) return false;
        if (IsElapsed(code.substr(i + 1, e - i - 1))) return true;
        i = e;
        continue;
      }
      case ';': return false;  // only the first section decides
      default: break;
    }
    switch (c | 0x20) {
      case 'y':
      case 'm':
      case 'd':
      case 'h':
      case 's':
      case 'e':
      case 'g':
        // "e" is also the exponent of "0.00E+00": a date letter only outside numbers.
        if ((c | 0x20) == 'e' && i > 0 && (code[i - 1] == '0' || code[i - 1] == '#' || code[i - 1] == '?'))
          continue;
        if ((c | 0x20) == 'g' && StartsWithNoCase(code, i, "General")) {
          i += 6;
          continue;
        }
        return true;
      case 'a':
        if (StartsWithNoCase(code, i, "AM/PM") || StartsWithNoCase(code, i, "A/P")) return true;
        continue;
      default: break;
    }
    if (static_cast<unsigned char>(c) >= 0x80) {
      for (auto w : kCjk)
        if (StartsWith(code, i, w)) return true;
    }
  }
  return false;
}

}  // namespace velmora::excel
