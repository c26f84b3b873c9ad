#include "common/json_text.h"

#include "common/utf8.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace velmora {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Decodes one UTF-8 sequence at s[i]; returns the code point or U+FFFD for a bad byte,
// advancing i past what was consumed (one byte for a bad one).
unsigned NextCodePoint(std::string_view s, size_t& i) {
  const Utf8Step step = velmora::DecodeUtf8(s, i);
  if (!step.code_point) {
    ++i;
    return 0xFFFD;
  }
  i += step.length;
  return *step.code_point;
}

void WriteValue(std::string& out, const Json& v, JsonEscape esc) {
  switch (v.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(v.get<long long>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<unsigned long long>()); break;
    case Json::value_t::number_float: {
      // JSON has no infinity or NaN; null is what JSON.stringify writes for them.
      const double d = v.get<double>();
      out += std::isfinite(d) ? FormatDouble(d) : "null";
      break;
    }
    case Json::value_t::string: JsonWriteString(out, v.get_ref<const std::string&>(), esc); break;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        WriteValue(out, e, esc);
      }
      out += ']';
      break;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.items()) {
        if (!first) out += ',';
        first = false;
        JsonWriteString(out, k, esc);
        out += ':';
        WriteValue(out, e, esc);
      }
      out += '}';
      break;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded: out += "null"; break;
  }
}

// Hand-written lenient reader. Depth is bounded so hostile input cannot exhaust the stack.
class LenientParser {
 public:
  explicit LenientParser(std::string_view t) : t_(t) {}

  std::optional<Json> ParseTop() {
    SkipBlanks();
    Json v;
    if (!ParseValue(v, 0)) return std::nullopt;
    return v;
  }
  size_t Pos() const { return p_; }
  void SkipBlanks() {
    for (;;) {
      while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r' ||
                                t_[p_] == '\f' || t_[p_] == '\v'))
        ++p_;
      if (p_ + 1 < t_.size() && t_[p_] == '/' && t_[p_ + 1] == '/') {
        while (p_ < t_.size() && t_[p_] != '\n') ++p_;
      } else if (p_ + 1 < t_.size() && t_[p_] == '/' && t_[p_ + 1] == '*') {
        size_t e = t_.find("*/", p_ + 2);
        p_ = e == std::string_view::npos ? t_.size() : e + 2;
      } else {
        return;
      }
    }
  }

 private:
  static constexpr int kMaxDepth = 512;

  bool ParseValue(Json& out, int depth) {
    if (depth > kMaxDepth || p_ >= t_.size()) return false;
    char c = t_[p_];
    if (c == '{') return ParseObject(out, depth);
    if (c == '[') return ParseArray(out, depth);
    if (c == '"' || c == '\'') {
      std::string s;
      if (!ParseString(s)) return false;
      out = std::move(s);
      return true;
    }
    if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')) return ParseNumber(out);
    std::string word = ParseWord();
    if (word == "true") {
      out = true;
      return true;
    }
    if (word == "false") {
      out = false;
      return true;
    }
    if (word == "null") {
      out = nullptr;
      return true;
    }
    return false;
  }

  std::string ParseWord() {
    size_t b = p_;
    while (p_ < t_.size()) {
      auto ch = static_cast<unsigned char>(t_[p_]);
      if (ch == '_' || ch == '$' || ch >= 0x80 || std::isalnum(ch))
        ++p_;
      else
        break;
    }
    return std::string(t_.substr(b, p_ - b));
  }

  bool ParseObject(Json& out, int depth) {
    ++p_;
    out = Json::object();
    for (;;) {
      SkipBlanks();
      if (p_ >= t_.size()) return false;
      if (t_[p_] == '}') {
        ++p_;
        return true;
      }
      std::string key;
      if (t_[p_] == '"' || t_[p_] == '\'') {
        if (!ParseString(key)) return false;
      } else {
        key = ParseWord();
        if (key.empty()) return false;
      }
      SkipBlanks();
      if (p_ >= t_.size() || t_[p_] != ':') return false;
      ++p_;
      SkipBlanks();
      Json v;
      if (!ParseValue(v, depth + 1)) return false;
      out[key] = std::move(v);
      SkipBlanks();
      if (p_ >= t_.size()) return false;
      if (t_[p_] == ',') {
        ++p_;
        continue;
      }
      if (t_[p_] == '}') {
        ++p_;
        return true;
      }
      return false;
    }
  }

  bool ParseArray(Json& out, int depth) {
    ++p_;
    out = Json::array();
    for (;;) {
      SkipBlanks();
      if (p_ >= t_.size()) return false;
      if (t_[p_] == ']') {
        ++p_;
        return true;
      }
      Json v;
      if (!ParseValue(v, depth + 1)) return false;
      out.push_back(std::move(v));
      SkipBlanks();
      if (p_ >= t_.size()) return false;
      if (t_[p_] == ',') {
        ++p_;
        continue;
      }
      if (t_[p_] == ']') {
        ++p_;
        return true;
      }
      return false;
    }
  }

  bool Hex4(unsigned& u) {
    if (p_ + 4 > t_.size()) return false;
    u = 0;
    for (int k = 0; k < 4; ++k) {
      char h = t_[p_++];
      u <<= 4;
      if (h >= '0' && h <= '9')
        u |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f')
        u |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        u |= static_cast<unsigned>(h - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  // Characters from p_ up to the closing quote (or the end): never fewer bytes than the
  // valid UTF-8 they decode to.
  size_t QuotedLength(char quote) const {
    size_t i = p_;
    while (i < t_.size() && t_[i] != quote) i += t_[i] == '\\' ? 2 : 1;
    return std::min(i, t_.size()) - p_;
  }

  bool ParseString(std::string& s) {
    char quote = t_[p_++];
    // Sized once: a string of a request can be tens of megabytes, and growing it by
    // doubling would hold up to three times its size while it is copied.
    s.reserve(QuotedLength(quote));
    while (p_ < t_.size()) {
      char c = t_[p_];
      if (c == quote) {
        ++p_;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x80 && c != '\\') {
        // A run of plain ASCII in one piece: requests can carry megabytes of it.
        size_t end = p_ + 1;
        while (end < t_.size() && static_cast<unsigned char>(t_[end]) < 0x80 && t_[end] != quote &&
               t_[end] != '\\')
          ++end;
        s.append(t_.substr(p_, end - p_));
        p_ = end;
        continue;
      }
      if (c != '\\') {
        size_t before = p_;
        unsigned cp = NextCodePoint(t_, p_);
        if (cp == 0xFFFD && p_ == before + 1 && static_cast<unsigned char>(c) >= 0x80)
          AppendUtf8(s, 0xFFFD);
        else
          s.append(t_.substr(before, p_ - before));
        continue;
      }
      ++p_;
      if (p_ >= t_.size()) return false;
      char e = t_[p_++];
      switch (e) {
        case 'b': s += '\b'; break;
        case 't': s += '\t'; break;
        case 'n': s += '\n'; break;
        case 'f': s += '\f'; break;
        case 'r': s += '\r'; break;
        case 'u': {
          unsigned u = 0;
          if (!Hex4(u)) return false;
          if (u >= 0xD800 && u <= 0xDBFF && p_ + 6 <= t_.size() && t_[p_] == '\\' && t_[p_ + 1] == 'u') {
            size_t save = p_;
            p_ += 2;
            unsigned lo = 0;
            if (Hex4(lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
              AppendUtf8(s, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
              break;
            }
            p_ = save;
          }
          // A lone surrogate cannot be held in UTF-8 text: it becomes U+FFFD.
          AppendUtf8(s, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
          break;
        }
        default: s += e; break;  // \" \\ \/ \' and any other escaped character as itself
      }
    }
    return false;
  }

  bool ParseNumber(Json& out) {
    size_t b = p_;
    if (t_[p_] == '-' || t_[p_] == '+') ++p_;
    bool is_float = false;
    while (p_ < t_.size()) {
      char c = t_[p_];
      if (c >= '0' && c <= '9') {
        ++p_;
        continue;
      }
      if (c == '.' || c == 'e' || c == 'E') {
        is_float = true;
        ++p_;
        continue;
      }
      if ((c == '-' || c == '+') && (t_[p_ - 1] == 'e' || t_[p_ - 1] == 'E')) {
        ++p_;
        continue;
      }
      break;
    }
    std::string num(t_.substr(b, p_ - b));
    if (num.empty() || num == "-" || num == "+") return false;
    char* end = nullptr;
    if (!is_float) {
      errno = 0;
      long long ll = std::strtoll(num.c_str(), &end, 10);
      if (errno == 0 && end && *end == '\0') {
        out = ll;
        return true;
      }
    }
    errno = 0;
    double d = std::strtod(num.c_str(), &end);
    if (!end || *end != '\0' || !std::isfinite(d)) return false;
    out = d;
    return true;
  }

  std::string_view t_;
  size_t p_ = 0;
};

}  // namespace

void JsonWriteString(std::string& out, std::string_view s, JsonEscape esc) {
  // Written through a small buffer: one append per piece instead of one per character.
  // A step below puts at most 12 characters (two \u escapes).
  char buf[512];
  size_t n = 0;
  auto put_escape = [&](unsigned unit) {
    buf[n++] = '\\';
    buf[n++] = 'u';
    buf[n++] = kHex[(unit >> 12) & 0xF];
    buf[n++] = kHex[(unit >> 8) & 0xF];
    buf[n++] = kHex[(unit >> 4) & 0xF];
    buf[n++] = kHex[unit & 0xF];
  };
  buf[n++] = '"';
  for (size_t i = 0; i < s.size();) {
    if (n > sizeof buf - 16) {
      out.append(buf, n);
      n = 0;
    }
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80) {
      if (c == '"' || c == '\\' || c == '/') buf[n++] = '\\';
      buf[n++] = static_cast<char>(c);
      ++i;
      continue;
    }
    char short_escape = 0;
    switch (c) {
      case '\b': short_escape = 'b'; break;
      case '\t': short_escape = 't'; break;
      case '\n': short_escape = 'n'; break;
      case '\f': short_escape = 'f'; break;
      case '\r': short_escape = 'r'; break;
      default: break;
    }
    if (short_escape != 0) {
      buf[n++] = '\\';
      buf[n++] = short_escape;
      ++i;
      continue;
    }
    if (c < 0x20) {
      put_escape(c);
      ++i;
      continue;
    }
    size_t start = i;
    unsigned cp = NextCodePoint(s, i);
    if (esc == JsonEscape::kUtf8) {
      // A valid sequence as it stands; a bad byte as U+FFFD.
      if (cp == 0xFFFD) {
        buf[n++] = '\xEF';
        buf[n++] = '\xBF';
        buf[n++] = '\xBD';
      } else {
        for (size_t k = start; k < i; ++k) buf[n++] = s[k];
      }
    } else if (cp >= 0x10000) {
      unsigned v = cp - 0x10000;
      put_escape(0xD800 + (v >> 10));
      put_escape(0xDC00 + (v & 0x3FF));
    } else {
      put_escape(cp);
    }
  }
  buf[n++] = '"';
  out.append(buf, n);
}

std::string JsonWrite(const Json& value, JsonEscape escape) {
  std::string out;
  WriteValue(out, value, escape);
  return out;
}

bool AppendSpecialDouble(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NAN";
  } else if (std::isinf(v)) {
    out += v > 0 ? "INF" : "-INF";
  } else if (v == 0) {
    out += '0';
  } else {
    return false;
  }
  return true;
}

void AppendFormattedDouble(std::string& out, double v) {
  if (AppendSpecialDouble(out, v)) return;
  // Shortest of the 1..15 digit renderings that reads back as the 15-digit rounding.
  // When the shortest round-trip form has at most 15 digits it is that rendering (the
  // 15-digit rounding then reads back as v itself), which saves the search below.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::scientific);
  *end = '\0';
  size_t mantissa_digits = 0;
  for (const char* c = buf; c < end && *c != 'e'; ++c)
    if (*c >= '0' && *c <= '9') ++mantissa_digits;
  if (ec != std::errc() || mantissa_digits > 15) {
    std::snprintf(buf, sizeof buf, "%.14e", v);
    double target = std::strtod(buf, nullptr);
    if (std::isinf(target)) {
      // The rounding carried past the largest double (1.7976931348623157E308 rounds
      // to 1.79769313486232E308): the shortest exact form keeps the value finite.
      auto exact = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::scientific);
      *exact.ptr = '\0';
      target = v;
    }
    int digits = 15;
    if (target != v) {
      for (int p = 1; p <= 15; ++p) {
        std::snprintf(buf, sizeof buf, "%.*e", p - 1, v);
        if (std::strtod(buf, nullptr) == target) {
          digits = p;
          break;
        }
      }
      std::snprintf(buf, sizeof buf, "%.*e", digits - 1, v);
    }
  }
  // buf: [-]d[.ddd]e(+|-)XX. The significant digits without the point and without
  // trailing zeros, and the decimal exponent.
  const char* p = buf;
  const bool neg = *p == '-';
  if (neg) ++p;
  char mant[24];
  size_t n = 0;
  for (; *p != '\0' && *p != 'e'; ++p)
    if (*p != '.' && n < sizeof mant) mant[n++] = *p;
  const int exp = *p == 'e' ? std::atoi(p + 1) : 0;
  while (n > 1 && mant[n - 1] == '0') --n;
  // Longest form: sign, "0.", 5 zeros, 15 digits; or 15 digits and 14 zeros.
  char text[64];
  size_t len = 0;
  auto put = [&](char ch) { text[len++] = ch; };
  if (neg) put('-');
  if (exp >= 15 || std::fabs(v) < 0.00001) {
    put(mant[0]);
    if (n > 1) {
      put('.');
      for (size_t i = 1; i < n; ++i) put(mant[i]);
    }
    put('E');
    auto r = std::to_chars(text + len, text + sizeof text, exp);
    len = static_cast<size_t>(r.ptr - text);
  } else if (exp < 0) {
    put('0');
    put('.');
    for (int i = 0; i < -exp - 1; ++i) put('0');
    for (size_t i = 0; i < n; ++i) put(mant[i]);
  } else {
    const auto int_digits = static_cast<size_t>(exp + 1);
    for (size_t i = 0; i < n && i < int_digits; ++i) put(mant[i]);
    if (n <= int_digits) {
      for (size_t i = n; i < int_digits; ++i) put('0');
    } else {
      put('.');
      for (size_t i = int_digits; i < n; ++i) put(mant[i]);
    }
  }
  out.append(text, len);
}

std::string FormatDouble(double v) {
  std::string out;
  AppendFormattedDouble(out, v);
  return out;
}

std::optional<Json> JsonParseLenient(std::string_view text) {
  LenientParser p(text);
  return p.ParseTop();
}

std::optional<Json> JsonParseStrict(std::string_view text) {
  Json v = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

const Json* JsonPath(const Json& root, std::string_view dotted) {
  const Json* cur = &root;
  size_t b = 0;
  for (;;) {
    size_t e = dotted.find('.', b);
    std::string key(dotted.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
    if (!cur->is_object()) return nullptr;
    auto it = cur->find(key);
    if (it == cur->end()) return nullptr;
    cur = &*it;
    if (e == std::string_view::npos) return cur;
    b = e + 1;
  }
}

std::string JsonAsText(const Json* v) {
  if (!v || v->is_null()) return "";
  if (v->is_string()) return v->get<std::string>();
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  if (v->is_number_float()) return FormatDouble(v->get<double>());
  if (v->is_number()) return v->dump();
  return JsonWrite(*v, JsonEscape::kUtf8);
}

std::string JsonPathString(const Json& root, std::string_view dotted) {
  return JsonAsText(JsonPath(root, dotted));
}

bool JsonPathBool(const Json& root, std::string_view dotted) {
  const Json* v = JsonPath(root, dotted);
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string()) return v->get<std::string>() == "true";
  return false;
}

long long SaturatingInteger(double v) {
  if (std::isnan(v)) return 0;
  // 2^63 is exact as a double; every double below it converts without overflow.
  if (v >= 9223372036854775808.0) return std::numeric_limits<long long>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<long long>::min();
  return static_cast<long long>(v);
}

int SaturatingInt(long long v) {
  return static_cast<int>(
      std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

long long JsonPathInt(const Json& root, std::string_view dotted, long long fallback) {
  const Json* v = JsonPath(root, dotted);
  if (!v) return fallback;
  if (v->is_number_unsigned())
    return static_cast<long long>(
        std::min<unsigned long long>(v->get<unsigned long long>(), std::numeric_limits<long long>::max()));
  if (v->is_number_integer()) return v->get<long long>();
  if (v->is_number_float()) return SaturatingInteger(v->get<double>());
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  if (v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    char* end = nullptr;
    long long r = std::strtoll(s.c_str(), &end, 10);
    if (end && end != s.c_str() && *end == '\0') return r;
  }
  return fallback;
}

}  // namespace velmora
