#include "engines/excel/number_text.h"

#include "common/json_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace velmora::excel {

namespace {

// Significant digits and decimal exponent of the scientific form "d.ddde+XX".
struct Sci {
  char digits[32];
  int count = 0;
  int exp = 0;
};

bool ToSci(double v, Sci& s, int precision) {
  char buf[64];
  auto r = precision < 0 ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific)
                         : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision);
  if (r.ec != std::errc()) return false;
  const char* p = buf;
  if (*p == '-') ++p;
  s.count = 0;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9' && s.count < 31) s.digits[s.count++] = *p;
  }
  if (p >= r.ptr) return false;
  ++p;
  int e = 0;
  auto er = std::from_chars(*p == '+' ? p + 1 : p, r.ptr, e);
  if (er.ec != std::errc()) return false;
  s.exp = e;
  while (s.count > 1 && s.digits[s.count - 1] == '0') --s.count;
  return true;
}

}  // namespace

void AppendNumberText(std::string& out, double v) {
  if (AppendSpecialDouble(out, v)) return;
  Sci s;
  if (!ToSci(v, s, -1)) {
    out += '0';
    return;
  }
  if (s.count > 15) {
    // Round to 15 significant digits, then take the shortest text of that value.
    Sci r;
    if (ToSci(v, r, 14)) {
      double t = 0;
      std::string tmp(r.digits, static_cast<size_t>(r.count));
      tmp += 'e';
      tmp += std::to_string(r.exp - (r.count - 1));
      std::from_chars(tmp.data(), tmp.data() + tmp.size(), t);
      if (v < 0) t = -t;
      if (!ToSci(t, s, -1) || s.count > 15) s = r;
    }
  }
  if (v < 0) out += '-';
  const auto n = static_cast<size_t>(s.count);
  if (s.exp >= 15 || std::fabs(v) < 0.00001) {
    out += s.digits[0];
    if (n > 1) {
      out += '.';
      out.append(s.digits + 1, n - 1);
    }
    out += 'E';
    out += std::to_string(s.exp);
  } else if (s.exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-s.exp - 1), '0');
    out.append(s.digits, n);
  } else {
    auto int_digits = static_cast<size_t>(s.exp + 1);
    if (n <= int_digits) {
      out.append(s.digits, n);
      out.append(int_digits - n, '0');
    } else {
      out.append(s.digits, int_digits);
      out += '.';
      out.append(s.digits + int_digits, n - int_digits);
    }
  }
}

std::string NumberText(double v) {
  std::string s;
  AppendNumberText(s, v);
  return s;
}

std::optional<double> ParseNumber(std::string_view t) {
  while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ') t.remove_prefix(1);
  while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.remove_suffix(1);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

bool IsCanonicalNumberText(std::string_view t) {
  size_t i = 0;
  const size_t n = t.size();
  if (n == 0 || n > 24) return false;
  bool neg = t[0] == '-';
  if (neg) ++i;
  if (i >= n) return false;
  size_t int_start = i;
  while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
  size_t int_len = i - int_start;
  if (int_len == 0) return false;
  bool zero_int = t[int_start] == '0';
  if (zero_int && int_len > 1) return false;  // leading zero
  size_t sig = zero_int ? 0 : int_len;
  if (i == n) return !(neg && zero_int) && sig <= 15;  // "-0" is written "0"
  if (t[i] != '.') return false;
  ++i;
  size_t frac_start = i;
  while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
  if (i != n || i == frac_start || t[n - 1] == '0') return false;
  if (zero_int) {
    size_t lead = 0;
    while (frac_start + lead < n && t[frac_start + lead] == '0') ++lead;
    if (lead >= 5) return false;  // below 0.00001: exponent form
    sig = n - frac_start - lead;
  } else {
    sig += n - frac_start;
  }
  return sig <= 15;
}

}  // namespace velmora::excel
