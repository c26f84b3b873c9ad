#include "engines/excel/xlsx_fields.h"

#include <charconv>

#include "engines/excel/date_serial.h"
#include "engines/excel/text_codec.h"

namespace velmora::excel {

bool ParseUint(std::string_view s, uint32_t& v) {
  s = TrimView(s);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ParseCellRef(std::string_view ref, uint32_t& col, bool& has_col, uint32_t& row, bool& has_row) {
  size_t i = 0;
  uint32_t c = 0;
  while (i < ref.size()) {
    char ch = static_cast<char>(ref[i] & ~0x20);
    if (ch < 'A' || ch > 'Z') break;
    c = c * 26 + static_cast<uint32_t>(ch - 'A' + 1);
    if (c > kMaxCols) return false;
    ++i;
  }
  has_col = i > 0;
  if (has_col) col = c - 1;
  uint32_t r = 0;
  size_t ds = i;
  while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') {
    r = r * 10 + static_cast<uint32_t>(ref[i] - '0');
    if (r > kMaxRows) return false;
    ++i;
  }
  if (i != ref.size()) return false;
  has_row = i > ds;
  if (has_row) {
    if (r == 0) return false;
    row = r - 1;
  }
  return true;
}

std::optional<double> ParseIsoDate(std::string_view s, bool date1904) {
  s = TrimView(s);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double sec = 0;
  auto num = [&](size_t at, size_t len, int& out) {
    if (at + len > s.size()) return false;
    auto r = std::from_chars(s.data() + at, s.data() + at + len, out);
    return r.ec == std::errc() && r.ptr == s.data() + at + len;
  };
  if (!num(0, 4, y) || s.size() < 10 || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d))
    return std::nullopt;
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
  if (s.size() >= 16 && s[10] == 'T' && num(11, 2, h) && s[13] == ':' && num(14, 2, mi)) {
    if (s.size() >= 19 && s[16] == ':') {
      size_t e = 17;
      while (e < s.size() && ((s[e] >= '0' && s[e] <= '9') || s[e] == '.')) ++e;
      std::from_chars(s.data() + 17, s.data() + e, sec);
    }
  }
  return DateToSerial(y, mo, d, (h * 3600.0 + mi * 60.0 + sec) / 86400.0, date1904);
}

}  // namespace velmora::excel
