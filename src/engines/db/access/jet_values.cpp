#include "engines/db/access/jet_values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velmora::db {

namespace {

constexpr long long kEpochDays = -25569;  // 1899-12-30 in days since 1970-01-01

void SkipBlanks(std::string_view s, size_t& i) {
  while (i < s.size() && s[i] == ' ') ++i;
}

int Digits(std::string_view s, size_t& i, int max_digits, int& count) {
  int v = 0;
  count = 0;
  while (i < s.size() && count < max_digits && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i++] - '0');
    ++count;
  }
  return v;
}

bool Eat(std::string_view s, size_t& i, std::string_view what) {
  if (s.substr(i, what.size()) != what) return false;
  i += what.size();
  return true;
}

bool EatNoCase(std::string_view s, size_t& i, std::string_view what) {
  if (i + what.size() > s.size()) return false;
  for (size_t k = 0; k < what.size(); ++k)
    if ((s[i + k] | 0x20) != (what[k] | 0x20)) return false;
  i += what.size();
  return true;
}

bool ValidDate(const JetDate& d) {
  if (d.y < 100 || d.y > 9999 || d.m < 1 || d.m > 12 || d.d < 1 || d.h > 23 || d.n > 59 || d.s > 59)
    return false;
  int y = 0, m = 0, day = 0;
  CivilFromDays(DaysFromCivil(d.y, d.m, d.d), y, m, day);
  return day == d.d;
}

// "H:mm[:ss]" with an optional AM/PM marker, from s[i] to the end.
bool ParseTime(std::string_view s, size_t i, JetDate& out) {
  int n = 0;
  int h = Digits(s, i, 2, n);
  if (n == 0) return false;
  bool pm = false, am = false;
  if (!Eat(s, i, ":")) return false;
  int mi = Digits(s, i, 2, n);
  if (n == 0) return false;
  int sec = 0;
  if (Eat(s, i, ":")) {
    sec = Digits(s, i, 2, n);
    if (n == 0) return false;
  }
  SkipBlanks(s, i);
  if (EatNoCase(s, i, "AM") || Eat(s, i, "上午"))
    am = true;
  else if (EatNoCase(s, i, "PM") || Eat(s, i, "下午"))
    pm = true;
  SkipBlanks(s, i);
  if (i != s.size()) return false;
  if (am || pm) {
    if (h < 1 || h > 12) return false;
    if (pm && h < 12) h += 12;
    if (am && h == 12) h = 0;
  }
  out.h = h, out.n = mi, out.s = sec;
  return h <= 23 && mi <= 59 && sec <= 59;
}

}  // namespace

long long DaysFromCivil(long long y, int m, int d) {
  // H. Hinnant's algorithm.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

bool DateFromSerial(double serial, JetDate& out) {
  if (!(serial >= kMinJetSerial - 1 && serial <= kMaxJetSerial + 1)) return false;
  double ip = 0;
  const double frac = std::fabs(std::modf(serial, &ip));
  long long day = static_cast<long long>(ip);
  long long secs = std::llround(frac * 86400.0);
  if (secs >= 86400) {
    secs -= 86400;
    day += serial < 0 ? -1 : 1;
  }
  CivilFromDays(day + kEpochDays, out.y, out.m, out.d);
  out.h = static_cast<int>(secs / 3600);
  out.n = static_cast<int>(secs / 60 % 60);
  out.s = static_cast<int>(secs % 60);
  return out.y >= 100 && out.y <= 9999;
}

double SerialFromDate(const JetDate& date) {
  const double day = static_cast<double>(DaysFromCivil(date.y, date.m, date.d) - kEpochDays);
  const double time = (date.h * 3600.0 + date.n * 60.0 + date.s) / 86400.0;
  return day < 0 ? day - time : day + time;
}

std::string CanonicalText(const JetDate& d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.y, d.m, d.d, d.h, d.n, d.s);
  return buf;
}

std::string JetDateText(double serial) {
  if (!(serial >= -657435.0 && serial <= 2958466.0)) {
    char number[64];
    std::snprintf(number, sizeof number, "%.15g", serial);
    return number;
  }
  // The edges of this range lie a day outside Jet's years: they are written as they fall.
  JetDate date;
  DateFromSerial(serial, date);
  return CanonicalText(date);
}

std::string GuidText(const unsigned char* b) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<unsigned>(b[3]) << 24),
                static_cast<unsigned>(b[4] | b[5] << 8), static_cast<unsigned>(b[6] | b[7] << 8), b[8], b[9],
                b[10], b[11], b[12], b[13], b[14], b[15]);
  return buf;
}

std::u16string Jet4Text(const unsigned char* p, size_t n) {
  std::u16string out;
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    bool compressed = true;
    size_t i = 2;
    while (i < n) {
      if (p[i] == 0) {
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        out += static_cast<char16_t>(p[i++]);
      } else if (i + 1 < n) {
        out += static_cast<char16_t>(p[i] | p[i + 1] << 8);
        i += 2;
      } else {
        break;
      }
    }
    return out;
  }
  for (size_t i = 0; i + 1 < n; i += 2) out += static_cast<char16_t>(p[i] | p[i + 1] << 8);
  return out;
}

bool ParseCanonical(std::string_view t, JetDate& out) {
  if (t.size() != 19 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':' || t[16] != ':')
    return false;
  auto num = [&](size_t at, size_t len, int& v) {
    v = 0;
    for (size_t i = at; i < at + len; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      v = v * 10 + (t[i] - '0');
    }
    return true;
  };
  JetDate d;
  if (!num(0, 4, d.y) || !num(5, 2, d.m) || !num(8, 2, d.d) || !num(11, 2, d.h) || !num(14, 2, d.n) ||
      !num(17, 2, d.s))
    return false;
  out = d;
  return true;
}

bool ParseDateText(std::string_view s, JetDate& out) {
  size_t i = 0;
  SkipBlanks(s, i);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (i >= s.size()) return false;
  JetDate d;
  size_t probe = i;
  int n1 = 0;
  const int a = Digits(s, probe, 4, n1);
  const bool has_date = n1 > 0 && probe < s.size() &&
                        (s[probe] == '-' || s[probe] == '/' || s.substr(probe).rfind("年", 0) == 0);
  if (has_date) {
    i = probe;
    int n2 = 0, n3 = 0, b = 0, c = 0;
    if (Eat(s, i, "年")) {
      b = Digits(s, i, 2, n2);
      if (n2 == 0 || !Eat(s, i, "月")) return false;
      c = Digits(s, i, 2, n3);
      if (n3 == 0 || !Eat(s, i, "日")) return false;
    } else {
      const char sep = s[i++];
      b = Digits(s, i, 2, n2);
      if (n2 == 0 || !Eat(s, i, std::string_view(&sep, 1))) return false;
      c = Digits(s, i, 4, n3);
      if (n3 == 0) return false;
    }
    if (n1 == 4) {
      d.y = a, d.m = b, d.d = c;
    } else if (n3 == 4 && s[probe] == '/') {
      d.m = a, d.d = b, d.y = c;
    } else {
      return false;
    }
    const size_t before = i;
    SkipBlanks(s, i);
    if (i < s.size() && i == before) return false;
  }
  if (i < s.size()) {
    // 上午/下午 before the time.
    size_t j = i;
    bool pm_first = Eat(s, j, "下午"), am_first = !pm_first && Eat(s, j, "上午");
    if (pm_first || am_first) {
      std::string moved(s.substr(j));
      moved += am_first ? " AM" : " PM";
      if (!ParseTime(moved, 0, d)) return false;
    } else if (!ParseTime(s, i, d)) {
      return false;
    }
  } else if (!has_date) {
    return false;
  }
  if (!has_date) d.y = 1899, d.m = 12, d.d = 30;
  if (!ValidDate(d)) return false;
  out = d;
  return true;
}

bool ParseNumberText(std::string_view s, double& out) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (i >= s.size()) return false;
  if (s[i] == '&' && i + 1 < s.size() && ((s[i + 1] | 0x20) == 'h' || (s[i + 1] | 0x20) == 'o')) {
    const int base = (s[i + 1] | 0x20) == 'h' ? 16 : 8;
    std::string digits(s.substr(i + 2));
    if (digits.empty() || digits.size() > (base == 16 ? 8u : 11u)) return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(digits.c_str(), &end, base);
    if (*end) return false;
    // Up to four hex digits are a 16-bit Integer, more a 32-bit Long: both signed.
    if (base == 16 && digits.size() <= 4)
      out = static_cast<double>(static_cast<int16_t>(v));
    else
      out = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return true;
  }
  std::string clean;
  if (s[i] == '+' || s[i] == '-') clean += s[i++];
  bool digits = false, dot = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      clean += c;
      digits = true;
    } else if (c == ',' && !dot && digits) {
      continue;
    } else if (c == '.' && !dot) {
      clean += c;
      dot = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    clean += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean += s[i++];
    bool exp_digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      clean += s[i++];
      exp_digits = true;
    }
    if (!exp_digits) return false;
  }
  if (i != s.size()) return false;
  out = std::strtod(clean.c_str(), nullptr);
  return std::isfinite(out);
}

std::string NumberText(double v) {
  if (v == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  std::string s = buf;
  if (auto e = s.find('e'); e != std::string::npos) s[e] = 'E';
  return s;
}

bool Decimal::IsZero() const {
  return integer == "0" && fraction.find_first_not_of('0') == std::string::npos;
}

Decimal RoundDecimal(double v, int decimals, bool half_even) {
  Decimal out;
  out.negative = v < 0;
  out.fraction.assign(static_cast<size_t>(std::max(0, decimals)), '0');
  if (v == 0 || !std::isfinite(v)) return out;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
  // buf: d.dddddddddddddde[+-]xx
  std::string digits;
  digits += buf[0];
  digits.append(buf + 2, 14);
  const int exp10 = std::atoi(std::strchr(buf, 'e') + 1);
  // digits[k] has the weight 10^(exp10 - k); keep those down to 10^-decimals.
  const int keep = exp10 + 1 + std::max(0, decimals);
  std::string kept;
  if (keep <= 0) {
    // Everything is below the last kept place: only a digit right at it can round up.
    const bool up =
        keep == 0 &&
        (digits[0] > '5' ||
         (digits[0] == '5' && (!half_even || digits.find_first_not_of('0', 1) != std::string::npos)));
    kept = up ? "1" : "0";
  } else if (keep >= static_cast<int>(digits.size())) {
    kept = digits + std::string(static_cast<size_t>(keep) - digits.size(), '0');
  } else {
    kept = digits.substr(0, static_cast<size_t>(keep));
    const char next = digits[static_cast<size_t>(keep)];
    const bool rest = digits.find_first_not_of('0', static_cast<size_t>(keep) + 1) != std::string::npos;
    bool up = next > '5' || (next == '5' && (rest || !half_even || ((kept.back() - '0') % 2 == 1)));
    if (up) {
      int k = static_cast<int>(kept.size()) - 1;
      while (k >= 0 && kept[static_cast<size_t>(k)] == '9') kept[static_cast<size_t>(k--)] = '0';
      if (k < 0)
        kept.insert(kept.begin(), '1');
      else
        ++kept[static_cast<size_t>(k)];
    }
  }
  // kept now holds the value times 10^decimals (when keep <= 0 it is that value's last digit).
  const size_t dec = static_cast<size_t>(std::max(0, decimals));
  if (kept.size() <= dec) kept.insert(kept.begin(), dec + 1 - kept.size(), '0');
  out.integer = kept.substr(0, kept.size() - dec);
  out.fraction = kept.substr(kept.size() - dec);
  const size_t nz = out.integer.find_first_not_of('0');
  out.integer = nz == std::string::npos ? "0" : out.integer.substr(nz);
  if (out.IsZero()) out.negative = false;
  return out;
}

double ToDouble(const Decimal& d) {
  std::string text = (d.negative ? "-" : "") + d.integer;
  if (!d.fraction.empty()) text += "." + d.fraction;
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace velmora::db
