#include "engines/db/access/jet_format.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

namespace velmora::db {

namespace {

// Windows' zh-CN regional settings (LOCALE_* values of the locale), as Jet reads them.
constexpr const char* kShortDate = "yyyy/m/d";                 // LOCALE_SSHORTDATE yyyy/M/d
constexpr const char* kLongDate = "yyyy\"年\"m\"月\"d\"日\"";  // LOCALE_SLONGDATE yyyy'年'M'月'd'日'
constexpr const char* kLongTime = "h:nn:ss";                   // LOCALE_STIMEFORMAT H:mm:ss
constexpr const char* kShortTime = "hh:nn";                    // VBA's Short Time: 24-hour hours and minutes
constexpr const char* kAm = "上午";                            // LOCALE_S1159
constexpr const char* kPm = "下午";                            // LOCALE_S2359
constexpr char kDecimal = '.';                                 // LOCALE_SDECIMAL
constexpr char kThousands = ',';                               // LOCALE_STHOUSAND
constexpr const char* kCurrency = "¥";  // LOCALE_SCURRENCY; LOCALE_INEGCURR 2: "¥-1.1"
// LOCALE_SABBREVDAYNAME* / LOCALE_SDAYNAME* (Sunday first), LOCALE_S(ABBREV)MONTHNAME*.
constexpr const char* kDayShort[] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
constexpr const char* kDayLong[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
constexpr const char* kMonthShort[] = {"1月", "2月", "3月", "4月",  "5月",  "6月",
                                       "7月", "8月", "9月", "10月", "11月", "12月"};
constexpr const char* kMonthLong[] = {"一月", "二月", "三月", "四月", "五月",   "六月",
                                      "七月", "八月", "九月", "十月", "十一月", "十二月"};

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool StartsNoCase(std::string_view s, size_t i, std::string_view what) {
  return i + what.size() <= s.size() && EqualsNoCase(s.substr(i, what.size()), what);
}

const char* NamedDateFormat(std::string_view f) {
  if (EqualsNoCase(f, "Short Date")) return kShortDate;
  if (EqualsNoCase(f, "Long Date")) return kLongDate;
  if (EqualsNoCase(f, "Long Time")) return kLongTime;
  if (EqualsNoCase(f, "Short Time")) return kShortTime;
  if (EqualsNoCase(f, "General Date")) return "c";
  return nullptr;
}

int Weekday(const JetDate& d) {  // 0 = Sunday
  const long long days = DaysFromCivil(d.y, d.m, d.d);
  return static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
}

int DayOfYear(const JetDate& d) {
  return static_cast<int>(DaysFromCivil(d.y, d.m, d.d) - DaysFromCivil(d.y, 1, 1)) + 1;
}

void Pad2(std::string& out, int v, bool pad) {
  char buf[16];
  std::snprintf(buf, sizeof buf, pad ? "%02d" : "%d", v);
  out += buf;
}

// A letter run of one date token at f[i]: its length (1 for a single letter).
size_t RunLength(std::string_view f, size_t i) {
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(f[i])));
  size_t n = 0;
  while (i + n < f.size() && std::tolower(static_cast<unsigned char>(f[i + n])) == c) ++n;
  return n;
}

void AppendQuotedOrEscaped(std::string_view f, size_t& i, std::string& out) {
  if (f[i] == '"') {
    size_t end = f.find('"', i + 1);
    if (end == std::string_view::npos) end = f.size();
    out.append(f.substr(i + 1, end - i - 1));
    i = end + 1;
  } else {  // backslash: the next character as it is
    if (i + 1 < f.size()) out += f[i + 1];
    i += 2;
  }
}

}  // namespace

std::string ShortDateText(const JetDate& date) { return FormatDate(date, kShortDate); }

std::string GeneralDateText(const JetDate& d) {
  // The date alone at midnight, the time alone on day 0 (1899-12-30), else both.
  const bool day0 = d.y == 1899 && d.m == 12 && d.d == 30;
  const bool midnight = d.h == 0 && d.n == 0 && d.s == 0;
  if (day0) return FormatDate(d, kLongTime);
  if (midnight) return FormatDate(d, kShortDate);
  return FormatDate(d, kShortDate) + " " + FormatDate(d, kLongTime);
}

bool IsDateFormat(std::string_view f) {
  if (NamedDateFormat(f)) return true;
  for (const char* number : {"General Number", "Currency", "Fixed", "Standard", "Percent", "Scientific",
                             "Yes/No", "True/False", "On/Off"})
    if (EqualsNoCase(f, number)) return false;
  for (size_t i = 0; i < f.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(f[i])));
    if (c == '"') {
      size_t end = f.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      i = end;
    } else if (c == '\\') {
      ++i;
    } else if (c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 'n' || c == 's' || c == 'q' || c == 'w' ||
               c == 'c' || c == 't') {
      return true;
    } else if (c == 'e') {
      return false;  // scientific number: 0.00E+00
    }
  }
  return false;
}

std::string FormatDate(const JetDate& d, std::string_view format) {
  if (const char* named = NamedDateFormat(format)) format = named;
  // Any AM/PM marker makes the hours 12-hour ones.
  bool twelve = false;
  for (size_t i = 0; i < format.size(); ++i)
    if (StartsNoCase(format, i, "am/pm") || StartsNoCase(format, i, "a/p") || StartsNoCase(format, i, "ampm"))
      twelve = true;
  std::string out;
  bool after_hour = false;  // "m" right after "h" is minutes
  size_t i = 0;
  while (i < format.size()) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(format[i])));
    if (format[i] == '"' || format[i] == '\\') {
      AppendQuotedOrEscaped(format, i, out);
      continue;
    }
    if (StartsNoCase(format, i, "am/pm")) {
      const bool upper = format[i] == 'A';
      out += d.h < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
      i += 5;
      continue;
    }
    if (StartsNoCase(format, i, "a/p")) {
      const bool upper = format[i] == 'A';
      out += d.h < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
      i += 3;
      continue;
    }
    if (StartsNoCase(format, i, "ampm")) {
      out += d.h < 12 ? kAm : kPm;
      i += 4;
      continue;
    }
    const size_t run = (c >= 'a' && c <= 'z') ? RunLength(format, i) : 1;
    const int hour = twelve ? (d.h % 12 == 0 ? 12 : d.h % 12) : d.h;
    bool hour_token = false;
    switch (c) {
      case 'y':
        if (run >= 3) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "%04d", d.y);
          out += buf;
          if (run > 4) out.append(run - 4, 'y');  // "yyyyy": no such token
        } else if (run == 2) {
          Pad2(out, d.y % 100, true);
        } else {
          out += std::to_string(DayOfYear(d));
        }
        break;
      case 'm':
        if (after_hour && run <= 2)
          Pad2(out, d.n, run == 2);
        else if (run <= 2)
          Pad2(out, d.m, run == 2);
        else
          out += run == 3 ? kMonthShort[d.m - 1] : kMonthLong[d.m - 1];
        break;
      case 'd':
        if (run <= 2)
          Pad2(out, d.d, run == 2);
        else if (run == 3)
          out += kDayShort[Weekday(d)];
        else if (run == 4)
          out += kDayLong[Weekday(d)];
        else if (run == 5)
          out += FormatDate(d, kShortDate);
        else
          out += FormatDate(d, kLongDate);
        break;
      case 'h':
        Pad2(out, hour, run >= 2);
        hour_token = true;
        break;
      case 'n': Pad2(out, d.n, run >= 2); break;
      case 's': Pad2(out, d.s, run >= 2); break;
      case 'q': out += std::to_string((d.m - 1) / 3 + 1); break;
      case 'w':
        if (run >= 2)
          out += std::to_string((DayOfYear(d) + Weekday(JetDate{d.y, 1, 1, 0, 0, 0}) - 1) / 7 + 1);
        else
          out += std::to_string(Weekday(d) + 1);
        break;
      case 'c': out += GeneralDateText(d); break;
      case 't':
        if (run >= 5)
          out += FormatDate(d, kLongTime);
        else
          out.append(format.substr(i, run));
        break;
      case '/': out += '/'; break;  // LOCALE_SDATE
      case ':': out += ':'; break;  // LOCALE_STIME
      default: out.append(format.substr(i, run)); break;
    }
    if (c >= 'a' && c <= 'z') after_hour = hour_token;
    i += run;
  }
  return out;
}

std::string FormatNumber(double value, std::string_view format) {
  if (format.empty() || EqualsNoCase(format, "General Number")) return NumberText(value);
  if (EqualsNoCase(format, "Fixed"))
    format = "0.00";
  else if (EqualsNoCase(format, "Standard"))
    format = "#,##0.00";
  else if (EqualsNoCase(format, "Percent"))
    format = "0.00%";
  else if (EqualsNoCase(format, "Yes/No"))
    return value != 0 ? "Yes" : "No";
  else if (EqualsNoCase(format, "True/False"))
    return value != 0 ? "True" : "False";
  else if (EqualsNoCase(format, "On/Off"))
    return value != 0 ? "On" : "Off";
  std::string currency_format;
  if (EqualsNoCase(format, "Currency")) {
    currency_format = std::string(kCurrency) + "#,##0.00;" + kCurrency + "-#,##0.00";
    format = currency_format;
  }

  // Sections: positive;negative;zero (a fourth, for Null, is the caller's).
  std::vector<std::string_view> sections;
  size_t start = 0;
  for (size_t i = 0; i <= format.size(); ++i) {
    if (i < format.size() && format[i] == '"') {
      size_t end = format.find('"', i + 1);
      i = end == std::string_view::npos ? format.size() - 1 : end;
      continue;
    }
    if (i < format.size() && format[i] == '\\') {
      ++i;
      continue;
    }
    if (i == format.size() || format[i] == ';') {
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string_view section = sections[0];
  bool sign = value < 0;
  if (value < 0 && sections.size() > 1 && !sections[1].empty()) {
    section = sections[1];
    sign = false;
  }

  // The section's placeholders.
  int min_int = 0, decimals = 0, min_dec = 0, percent = 0;
  bool grouping = false, dot = false, digits_seen = false;
  for (size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (c == '"') {
      size_t end = section.find('"', i + 1);
      i = end == std::string_view::npos ? section.size() : end;
    } else if (c == '\\') {
      ++i;
    } else if (c == '0' || c == '#') {
      digits_seen = true;
      if (dot) {
        ++decimals;
        if (c == '0') min_dec = decimals;
      } else if (c == '0') {
        ++min_int;
      }
    } else if (c == '.' && !dot) {
      dot = true;
    } else if (c == ',' && digits_seen && !dot) {
      grouping = true;
    } else if (c == '%') {
      ++percent;
    }
  }
  double scaled = std::fabs(value);
  for (int k = 0; k < percent; ++k) scaled *= 100;
  const Decimal rounded = RoundDecimal(scaled, decimals, false);
  if (value == 0 && sections.size() > 2 && !sections[2].empty()) section = sections[2];
  if (rounded.IsZero()) sign = false;

  std::string int_digits = rounded.integer == "0" ? "" : rounded.integer;
  if (static_cast<int>(int_digits.size()) < min_int)
    int_digits.insert(int_digits.begin(), static_cast<size_t>(min_int) - int_digits.size(), '0');
  if (grouping && int_digits.size() > 3) {
    std::string grouped;
    const size_t lead = int_digits.size() % 3;
    for (size_t k = 0; k < int_digits.size(); ++k) {
      if (k && (k - lead) % 3 == 0 && k >= lead) grouped += kThousands;
      grouped += int_digits[k];
    }
    int_digits = grouped;
  }
  std::string frac = rounded.fraction;
  while (static_cast<int>(frac.size()) > min_dec && frac.back() == '0') frac.pop_back();

  std::string out = sign ? "-" : "";
  bool int_done = false, dot_done = false;
  for (size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (c == '"' || c == '\\') {
      AppendQuotedOrEscaped(section, i, out);
      --i;
    } else if (c == '0' || c == '#' || (c == ',' && !dot_done)) {
      if (!dot_done && !int_done && c != ',') {
        out += int_digits;
        int_done = true;
      }
    } else if (c == '.' && !dot_done) {
      if (!int_done) {
        out += int_digits;
        int_done = true;
      }
      out += kDecimal;
      out += frac;
      dot_done = true;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace velmora::db
