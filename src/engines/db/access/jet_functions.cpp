#include "engines/db/access/jet_functions.h"

#include "common/text_converter.h"
#include "common/utf8.h"
#include "engines/db/access/case_fold.h"
#include "engines/db/access/jet_format.h"
#include "engines/db/access/jet_values.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::db {

namespace {

// A Jet run-time error: the statement fails with this message.
struct JetError {
  const char* msg;
};
constexpr JetError kTypeMismatch{"Type mismatch"};
constexpr JetError kOverflow{"Overflow"};
constexpr JetError kBadCall{"Invalid procedure call or argument"};
constexpr JetError kDivByZero{"Division by zero"};

using SqliteFunctionPtr = void (*)(sqlite3_context*, int, sqlite3_value**);

template <SqliteFunctionPtr F>
void Guarded(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  try {
    F(ctx, argc, argv);
  } catch (const JetError& e) {
    sqlite3_result_error(ctx, e.msg, -1);
  }
}

// ---- values ----

bool IsNull(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; }

bool AnyNull(int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (IsNull(argv[i])) return true;
  return false;
}

std::string_view RawText(sqlite3_value* v) {
  const unsigned char* t = sqlite3_value_text(v);
  return t ? std::string_view(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_value_bytes(v)))
           : std::string_view();
}

// A stored date ("yyyy-mm-dd hh:nn:ss" text).
bool IsDateValue(sqlite3_value* v, JetDate* out = nullptr) {
  if (sqlite3_value_type(v) != SQLITE_TEXT) return false;
  JetDate d;
  if (!ParseCanonical(RawText(v), d)) return false;
  if (out) *out = d;
  return true;
}

bool IsNumber(sqlite3_value* v) {
  const int t = sqlite3_value_type(v);
  return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}

// The value as a number: a numeric text converts, a date gives its serial.
double Num(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return sqlite3_value_double(v);
    case SQLITE_TEXT: {
      JetDate d;
      if (IsDateValue(v, &d)) return SerialFromDate(d);
      double out = 0;
      if (ParseNumberText(RawText(v), out)) return out;
      throw kTypeMismatch;
    }
    default: throw kTypeMismatch;
  }
}

bool IsNumeric(sqlite3_value* v) {
  if (IsNumber(v)) return true;
  double ignored = 0;
  return sqlite3_value_type(v) == SQLITE_TEXT && ParseNumberText(RawText(v), ignored);
}

JetDate Date(sqlite3_value* v) {
  JetDate d;
  if (IsNumber(v)) {
    if (!DateFromSerial(sqlite3_value_double(v), d)) throw kOverflow;
    return d;
  }
  if (sqlite3_value_type(v) == SQLITE_TEXT) {
    const std::string_view t = RawText(v);
    if (ParseCanonical(t, d) || ParseDateText(t, d)) return d;
  }
  throw kTypeMismatch;
}

std::string Text(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return std::to_string(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return NumberText(sqlite3_value_double(v));
    case SQLITE_TEXT: return std::string(RawText(v));
    default: throw kTypeMismatch;
  }
}

std::u16string Text16(sqlite3_value* v) { return Utf8ToUtf16(Text(v)); }

long long WholeNumber(sqlite3_value* v) {
  const double d = std::nearbyint(Num(v));
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) throw kOverflow;
  return static_cast<long long>(d);
}

void ResultText(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}
void ResultText16(sqlite3_context* ctx, const std::u16string& s) { ResultText(ctx, Utf16ToUtf8(s)); }
void ResultDate(sqlite3_context* ctx, const JetDate& d) { ResultText(ctx, CanonicalText(d)); }
void ResultSerial(sqlite3_context* ctx, double serial) {
  JetDate d;
  if (!DateFromSerial(serial, d)) throw kBadCall;
  ResultDate(ctx, d);
}
void ResultBool(sqlite3_context* ctx, bool b) { sqlite3_result_int(ctx, b ? -1 : 0); }

// An integral double as an integer when one holds it exactly, else the double.
void ResultNumber(sqlite3_context* ctx, double v, bool integers) {
  if (!std::isfinite(v)) throw kOverflow;
  if (integers && v == std::trunc(v) && std::fabs(v) < 9007199254740992.0)
    sqlite3_result_int64(ctx, static_cast<long long>(v));
  else
    sqlite3_result_double(ctx, v);
}

bool BothIntegers(sqlite3_value* a, sqlite3_value* b) {
  return sqlite3_value_type(a) == SQLITE_INTEGER && sqlite3_value_type(b) == SQLITE_INTEGER;
}

// ---- operators ----

void OpConcat(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // A Null side counts as empty text; only Null & Null is Null.
  if (IsNull(argv[0]) && IsNull(argv[1])) return sqlite3_result_null(ctx);
  std::string s = IsNull(argv[0]) ? std::string() : Text(argv[0]);
  if (!IsNull(argv[1])) s += Text(argv[1]);
  ResultText(ctx, s);
}

void OpAdd(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  sqlite3_value* a = argv[0];
  sqlite3_value* b = argv[1];
  const bool date_a = IsDateValue(a), date_b = IsDateValue(b);
  if (sqlite3_value_type(a) == SQLITE_TEXT && sqlite3_value_type(b) == SQLITE_TEXT && !date_a && !date_b) {
    ResultText(ctx, Text(a) + Text(b));
    return;
  }
  if (date_a || date_b) return ResultSerial(ctx, Num(a) + Num(b));
  if (BothIntegers(a, b)) {
    long long r = 0;
    if (!__builtin_add_overflow(sqlite3_value_int64(a), sqlite3_value_int64(b), &r))
      return sqlite3_result_int64(ctx, r);
  }
  ResultNumber(ctx, Num(a) + Num(b), false);
}

void OpSub(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  sqlite3_value* a = argv[0];
  sqlite3_value* b = argv[1];
  const bool date_a = IsDateValue(a), date_b = IsDateValue(b);
  if (date_a && !date_b) return ResultSerial(ctx, Num(a) - Num(b));
  if (BothIntegers(a, b)) {
    long long r = 0;
    if (!__builtin_sub_overflow(sqlite3_value_int64(a), sqlite3_value_int64(b), &r))
      return sqlite3_result_int64(ctx, r);
  }
  ResultNumber(ctx, Num(a) - Num(b), false);
}

void OpMul(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  if (BothIntegers(argv[0], argv[1])) {
    long long r = 0;
    if (!__builtin_mul_overflow(sqlite3_value_int64(argv[0]), sqlite3_value_int64(argv[1]), &r))
      return sqlite3_result_int64(ctx, r);
  }
  ResultNumber(ctx, Num(argv[0]) * Num(argv[1]), false);
}

void OpDiv(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const double a = Num(argv[0]), b = Num(argv[1]);
  if (b == 0) throw a == 0 ? kOverflow : kDivByZero;
  ResultNumber(ctx, a / b, false);
}

// \ and Mod round both sides to whole numbers first (halves to even).
void OpIntDiv(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const long long a = WholeNumber(argv[0]), b = WholeNumber(argv[1]);
  if (b == 0) throw kDivByZero;
  sqlite3_result_int64(ctx, a / b);
}

void OpMod(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const long long a = WholeNumber(argv[0]), b = WholeNumber(argv[1]);
  if (b == 0) throw kDivByZero;
  sqlite3_result_int64(ctx, a % b);
}

void OpPow(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const double a = Num(argv[0]), b = Num(argv[1]);
  if (a == 0 && b < 0) throw kDivByZero;
  const double r = std::pow(a, b);
  if (std::isnan(r)) throw kBadCall;
  ResultNumber(ctx, r, false);
}

void OpNeg(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER &&
      sqlite3_value_int64(argv[0]) != std::numeric_limits<long long>::min())
    return sqlite3_result_int64(ctx, -sqlite3_value_int64(argv[0]));
  ResultNumber(ctx, -Num(argv[0]), false);
}

// ---- Like ----

struct LikeToken {
  enum Kind { kLit, kOne, kDigit, kAny, kSet } kind = kLit;
  char32_t c = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;
};

// Jet's wildcards (* ? # [a-z] [!a-z]); a pattern holding % or _ uses those as ANSI
// wildcards instead (as written for ODBC), its * ? # then being plain characters.
std::vector<LikeToken> ParseLike(const std::u32string& p) {
  const bool ansi = p.find(U'%') != std::u32string::npos || p.find(U'_') != std::u32string::npos;
  std::vector<LikeToken> out;
  for (size_t i = 0; i < p.size(); ++i) {
    LikeToken t;
    t.kind = LikeToken::kLit;
    const char32_t c = p[i];
    if (ansi ? c == U'%' : c == U'*') {
      t.kind = LikeToken::kAny;
    } else if (ansi ? c == U'_' : c == U'?') {
      t.kind = LikeToken::kOne;
    } else if (!ansi && c == U'#') {
      t.kind = LikeToken::kDigit;
    } else if (c == U'[') {
      size_t j = i + 1;
      t.kind = LikeToken::kSet;
      if (j < p.size() && p[j] == U'!') {
        t.negated = true;
        ++j;
      }
      size_t first = j;
      while (j < p.size() && (p[j] != U']' || j == first)) {
        if (p[j] == U']' && j == first && j + 1 < p.size() && p[j + 1] != U']') {
          // "[]" alone: an empty list is Jet's zero-length match; read ']' as the end.
          break;
        }
        char32_t lo = FoldCase(p[j]), hi = lo;
        if (j + 2 < p.size() && p[j + 1] == U'-' && p[j + 2] != U']') {
          hi = FoldCase(p[j + 2]);
          j += 2;
        }
        t.ranges.emplace_back(lo, hi);
        ++j;
      }
      if (j >= p.size()) throw JetError{"Invalid pattern string"};
      if (t.ranges.empty()) {
        i = j;
        continue;  // "[]" matches the empty string
      }
      i = j;
    } else {
      t.c = FoldCase(c);
    }
    out.push_back(std::move(t));
  }
  return out;
}

bool TokenMatches(const LikeToken& t, char32_t c) {
  switch (t.kind) {
    case LikeToken::kLit: return t.c == c;
    case LikeToken::kOne: return true;
    case LikeToken::kDigit: return c >= U'0' && c <= U'9';
    case LikeToken::kSet: {
      bool in = false;
      for (const auto& [lo, hi] : t.ranges)
        if (c >= lo && c <= hi) in = true;
      return in != t.negated;
    }
    case LikeToken::kAny: break;
  }
  return false;
}

bool LikeMatch(const std::u32string& s, const std::vector<LikeToken>& p) {
  size_t i = 0, k = 0, star = std::string::npos, mark = 0;
  while (i < s.size()) {
    if (k < p.size() && p[k].kind == LikeToken::kAny) {
      star = k++;
      mark = i;
    } else if (k < p.size() && TokenMatches(p[k], s[i])) {
      ++i;
      ++k;
    } else if (star != std::string::npos) {
      k = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (k < p.size() && p[k].kind == LikeToken::kAny) ++k;
  return k == p.size();
}

std::u32string Folded32(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) out += FoldCase(NextCodePoint(s, i));
  return out;
}

std::u32string Plain32(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) out += NextCodePoint(s, i);
  return out;
}

void OpLike(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  // A constant pattern is read once per statement (SQLite keeps it with the argument).
  using LikePattern = std::vector<LikeToken>;
  auto* pattern = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 1));
  if (!pattern) {
    auto parsed = std::make_unique<LikePattern>(ParseLike(Plain32(Text(argv[1]))));
    pattern = parsed.get();
    sqlite3_set_auxdata(ctx, 1, parsed.release(), [](void* p) { delete static_cast<LikePattern*>(p); });
    // SQLite may drop it at once (a pattern that is not constant): read it from here.
    if (sqlite3_get_auxdata(ctx, 1) != pattern) {
      ResultBool(ctx, LikeMatch(Folded32(Text(argv[0])), ParseLike(Plain32(Text(argv[1])))));
      return;
    }
  }
  ResultBool(ctx, LikeMatch(Folded32(Text(argv[0])), *pattern));
}

// TOP n PERCENT of count rows: rounded up.
void FnTopPercent(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const double n = sqlite3_value_double(argv[0]) * Num(argv[1]) / 100.0;
  sqlite3_result_int64(ctx, static_cast<long long>(std::ceil(n - 1e-9)));
}

// ---- conversion functions ----

void FnFormat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  sqlite3_value* v = argv[0];
  if (IsNull(v)) return sqlite3_result_null(ctx);
  const std::string format = argc > 1 && !IsNull(argv[1]) ? Text(argv[1]) : std::string();
  JetDate d;
  const bool is_date = IsDateValue(v, &d);
  if (format.empty()) {
    if (is_date) return ResultText(ctx, GeneralDateText(d));
    return ResultText(ctx, Text(v));
  }
  if (format == ">" || format == "<")
    return ResultText(ctx, format == ">" ? UpperText(Text(v)) : LowerText(Text(v)));
  if (IsDateFormat(format)) {
    if (is_date || (IsNumber(v) && DateFromSerial(sqlite3_value_double(v), d)) ||
        (sqlite3_value_type(v) == SQLITE_TEXT && ParseDateText(RawText(v), d)))
      return ResultText(ctx, FormatDate(d, format));
    return ResultText(ctx, Text(v));  // a text that is no date is shown as it is
  }
  if (IsNumeric(v) || is_date) return ResultText(ctx, FormatNumber(Num(v), format));
  ResultText(ctx, Text(v));
}

void FnNz(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // In a query Nz(Null) is a zero-length text.
  if (!IsNull(argv[0]))
    sqlite3_result_value(ctx, argv[0]);
  else if (argc > 1)
    sqlite3_result_value(ctx, argv[1]);
  else
    sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
}

void FnVal(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  if (IsNumber(argv[0])) return sqlite3_result_value(ctx, argv[0]);
  // Blanks, tabs and line feeds are skipped anywhere; the first other character that
  // cannot continue the number ends it.
  std::string compact;
  for (char c : Text(argv[0]))
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') compact += c;
  std::string num;
  size_t i = 0;
  if (i + 1 < compact.size() && compact[i] == '&' &&
      ((compact[i + 1] | 0x20) == 'h' || (compact[i + 1] | 0x20) == 'o')) {
    num = compact.substr(0, 2);
    const bool hex = (compact[1] | 0x20) == 'h';
    for (i = 2; i < compact.size() && (hex ? std::isxdigit(static_cast<unsigned char>(compact[i])) != 0
                                           : (compact[i] >= '0' && compact[i] <= '7'));
         ++i)
      num += compact[i];
    double v = 0;
    return sqlite3_result_double(ctx, ParseNumberText(num, v) ? v : 0.0);
  }
  if (i < compact.size() && (compact[i] == '+' || compact[i] == '-')) num += compact[i++];
  bool dot = false;
  for (; i < compact.size(); ++i) {
    const char c = compact[i];
    if (c >= '0' && c <= '9')
      num += c;
    else if (c == '.' && !dot)
      num += c, dot = true;
    else
      break;
  }
  if (i < compact.size() &&
      (compact[i] == 'e' || compact[i] == 'E' || compact[i] == 'd' || compact[i] == 'D')) {
    std::string exp = "e";
    size_t j = i + 1;
    if (j < compact.size() && (compact[j] == '+' || compact[j] == '-')) exp += compact[j++];
    const size_t digits_at = exp.size();
    while (j < compact.size() && compact[j] >= '0' && compact[j] <= '9') exp += compact[j++];
    if (exp.size() > digits_at) num += exp;
  }
  const double v = std::strtod(num.c_str(), nullptr);
  if (!std::isfinite(v)) throw kOverflow;
  sqlite3_result_double(ctx, v);
}

void FnStr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const double v = Num(argv[0]);
  std::string s = sqlite3_value_type(argv[0]) == SQLITE_INTEGER ? std::to_string(sqlite3_value_int64(argv[0]))
                                                                : NumberText(v);
  // Str keeps a place for the sign and drops the zero before the point: " .5", "-.5".
  if (s.rfind("0.", 0) == 0)
    s.erase(0, 1);
  else if (s.rfind("-0.", 0) == 0)
    s.erase(1, 1);
  ResultText(ctx, v < 0 ? s : " " + s);
}

void FnCStr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  ResultText(ctx, Text(argv[0]));
}

template <long long Min, long long Max>
void FnCWhole(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  // Halves round to even; a value out of the type's range is Jet's overflow.
  const double r = std::nearbyint(Num(argv[0]));
  if (!(r >= static_cast<double>(Min) && r <= static_cast<double>(Max))) throw kOverflow;
  sqlite3_result_int64(ctx, static_cast<long long>(r));
}

void FnCDbl(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, Num(argv[0]));
}

void FnCSng(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const double v = Num(argv[0]);
  if (std::fabs(v) > std::numeric_limits<float>::max()) throw kOverflow;
  sqlite3_result_double(ctx, static_cast<double>(static_cast<float>(v)));
}

void FnCCur(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const double v = Num(argv[0]);
  if (!(std::fabs(v) <= 922337203685477.5807)) throw kOverflow;
  sqlite3_result_double(ctx, ToDouble(RoundDecimal(v, 4, true)));
}

void FnCDate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  ResultDate(ctx, Date(argv[0]));
}

void FnCBool(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  if (sqlite3_value_type(argv[0]) == SQLITE_TEXT && !IsNumeric(argv[0])) {
    const std::string t = LowerText(Text(argv[0]));
    if (t == "true") return ResultBool(ctx, true);
    if (t == "false") return ResultBool(ctx, false);
    throw kTypeMismatch;
  }
  ResultBool(ctx, Num(argv[0]) != 0);
}

template <double (*Op)(double)>
void FnWhole(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) return sqlite3_result_value(ctx, argv[0]);
  ResultNumber(ctx, Op(Num(argv[0])), false);
}
double Floor(double v) { return std::floor(v); }
double Trunc(double v) { return std::trunc(v); }

void FnAbs(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER &&
      sqlite3_value_int64(argv[0]) != std::numeric_limits<long long>::min())
    return sqlite3_result_int64(ctx, std::llabs(sqlite3_value_int64(argv[0])));
  ResultNumber(ctx, std::fabs(Num(argv[0])), false);
}

void FnSgn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const double v = Num(argv[0]);
  sqlite3_result_int(ctx, v > 0 ? 1 : v < 0 ? -1 : 0);
}

void FnRound(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const long long digits = argc > 1 ? WholeNumber(argv[1]) : 0;
  if (digits < 0 || digits > 22) throw kBadCall;
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) return sqlite3_result_value(ctx, argv[0]);
  sqlite3_result_double(ctx, ToDouble(RoundDecimal(Num(argv[0]), static_cast<int>(digits), true)));
}

// ---- text functions (positions count UTF-16 units, as Jet's do) ----

long long Count(sqlite3_value* v) {
  const long long n = WholeNumber(v);
  if (n < 0) throw kBadCall;
  return n;
}

void FnLen(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  sqlite3_result_int64(ctx, static_cast<long long>(Text16(argv[0]).size()));
}

void FnLeft(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (IsNull(argv[1])) throw JetError{"Invalid use of Null"};
  const long long n = Count(argv[1]);
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  const std::u16string s = Text16(argv[0]);
  ResultText16(ctx,
               s.substr(0, static_cast<size_t>(std::min<long long>(n, static_cast<long long>(s.size())))));
}

void FnRight(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (IsNull(argv[1])) throw JetError{"Invalid use of Null"};
  const long long n = Count(argv[1]);
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  const std::u16string s = Text16(argv[0]);
  const size_t keep = static_cast<size_t>(std::min<long long>(n, static_cast<long long>(s.size())));
  ResultText16(ctx, s.substr(s.size() - keep));
}

void FnMid(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (IsNull(argv[1]) || (argc > 2 && IsNull(argv[2]))) throw JetError{"Invalid use of Null"};
  const long long start = WholeNumber(argv[1]);
  if (start < 1) throw kBadCall;
  const long long len = argc > 2 ? Count(argv[2]) : std::numeric_limits<int>::max();
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  const std::u16string s = Text16(argv[0]);
  if (static_cast<size_t>(start) > s.size()) return sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
  ResultText16(ctx, s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(len)));
}

std::u16string Fold16(std::u16string s) {
  for (char16_t& c : s)
    if (c < 0xD800 || c > 0xDFFF) c = static_cast<char16_t>(FoldCase(c));
  return s;
}

// Binary (0) or text (1, the default of a query: case ignored) comparison.
bool TextCompare(int argc, sqlite3_value** argv, int at) {
  if (argc <= at || IsNull(argv[at])) return true;
  const long long mode = WholeNumber(argv[at]);
  if (mode != 0 && mode != 1 && mode != 2 && mode != -1) throw kBadCall;
  return mode != 0;
}

void FnInStr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  int at = 0;
  long long start = 1;
  if (argc >= 3) {
    if (IsNull(argv[0])) throw JetError{"Invalid use of Null"};
    start = WholeNumber(argv[0]);
    if (start < 1) throw kBadCall;
    at = 1;
  }
  const bool text = TextCompare(argc, argv, at + 2);
  if (IsNull(argv[at]) || IsNull(argv[at + 1])) return sqlite3_result_null(ctx);
  std::u16string s = Text16(argv[at]), f = Text16(argv[at + 1]);
  if (static_cast<size_t>(start) > s.size()) return sqlite3_result_int(ctx, 0);
  if (f.empty()) return sqlite3_result_int64(ctx, start);
  if (text) s = Fold16(std::move(s)), f = Fold16(std::move(f));
  const size_t pos = s.find(f, static_cast<size_t>(start - 1));
  sqlite3_result_int64(ctx, pos == std::u16string::npos ? 0 : static_cast<long long>(pos) + 1);
}

void FnInStrRev(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const long long start = argc > 2 && !IsNull(argv[2]) ? WholeNumber(argv[2]) : -1;
  if (start == 0 || start < -1) throw kBadCall;
  const bool text = TextCompare(argc, argv, 3);
  if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
  std::u16string s = Text16(argv[0]), f = Text16(argv[1]);
  const long long from = start == -1 ? static_cast<long long>(s.size()) : start;
  if (from > static_cast<long long>(s.size())) return sqlite3_result_int(ctx, 0);
  if (f.empty()) return sqlite3_result_int64(ctx, from);
  if (text) s = Fold16(std::move(s)), f = Fold16(std::move(f));
  if (static_cast<long long>(f.size()) > from) return sqlite3_result_int(ctx, 0);
  const size_t pos = s.rfind(f, static_cast<size_t>(from) - f.size());
  sqlite3_result_int64(ctx, pos == std::u16string::npos ? 0 : static_cast<long long>(pos) + 1);
}

void FnReplace(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const long long start = argc > 3 && !IsNull(argv[3]) ? WholeNumber(argv[3]) : 1;
  const long long count = argc > 4 && !IsNull(argv[4]) ? WholeNumber(argv[4]) : -1;
  if (start < 1 || count < -1) throw kBadCall;
  const bool text = TextCompare(argc, argv, 5);
  if (IsNull(argv[0]) || IsNull(argv[1]) || IsNull(argv[2])) return sqlite3_result_null(ctx);
  const std::u16string whole = Text16(argv[0]);
  if (static_cast<size_t>(start) > whole.size()) return sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
  // The result starts at "start", as Jet's does.
  const std::u16string s = whole.substr(static_cast<size_t>(start - 1));
  const std::u16string f = Text16(argv[1]), r = Text16(argv[2]);
  if (f.empty() || count == 0) return ResultText16(ctx, s);
  const std::u16string hay = text ? Fold16(s) : s, needle = text ? Fold16(f) : f;
  std::u16string out;
  size_t i = 0;
  long long done = 0;
  while (count == -1 || done < count) {
    const size_t pos = hay.find(needle, i);
    if (pos == std::u16string::npos) break;
    out.append(s, i, pos - i);
    out += r;
    i = pos + f.size();
    ++done;
  }
  out.append(s, i, std::u16string::npos);
  ResultText16(ctx, out);
}

template <bool Left, bool Right>
void FnTrim(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string s = Text(argv[0]);
  size_t b = 0, e = s.size();
  if (Left)
    while (b < e && s[b] == ' ') ++b;
  if (Right)
    while (e > b && s[e - 1] == ' ') --e;
  ResultText(ctx, s.substr(b, e - b));
}

template <std::string (*Map)(std::string_view)>
void FnCase(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  ResultText(ctx, Map(Text(argv[0])));
}

void FnStrComp(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const bool text = TextCompare(argc, argv, 2);
  if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
  const std::string a = Text(argv[0]), b = Text(argv[1]);
  const int c = text ? CompareFolded(a, b) : a.compare(b);
  sqlite3_result_int(ctx, c < 0 ? -1 : c > 0 ? 1 : 0);
}

void FnSpace(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  ResultText(ctx, std::string(static_cast<size_t>(Count(argv[0])), ' '));
}

// A character code of Chr and Asc: the Chinese (PRC) Windows code page, 936.
std::string FromCodePage936(const std::string& bytes) {
  std::optional<std::string> text = TextConverter("UTF-8", "CP936").ConvertExact(bytes);
  if (!text) throw kBadCall;
  return std::move(*text);
}

std::string ToCodePage936(const std::string& utf8) {
  // Not in the code page: Windows gives "?".
  return TextConverter("CP936", "UTF-8").ConvertExact(utf8).value_or("?");
}

std::string ChrText(long long code) {
  if (code < -32768 || code > 65535) throw kBadCall;
  if (code < 0) code += 65536;
  if (code < 128) return std::string(1, static_cast<char>(code));
  std::string bytes;
  if (code > 255) bytes += static_cast<char>(code >> 8);
  bytes += static_cast<char>(code & 0xFF);
  return FromCodePage936(bytes);
}

void FnString(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const long long n = Count(argv[0]);
  std::string unit;
  if (IsNumber(argv[1])) {
    unit = ChrText(WholeNumber(argv[1]) % 256);
  } else {
    const std::string s = Text(argv[1]);
    if (s.empty()) throw kBadCall;
    size_t i = 0;
    NextCodePoint(s, i);
    unit = s.substr(0, i);
  }
  std::string out;
  for (long long k = 0; k < n; ++k) out += unit;
  ResultText(ctx, out);
}

void FnAsc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const std::string s = Text(argv[0]);
  if (s.empty()) throw kBadCall;
  size_t i = 0;
  const char32_t c = NextCodePoint(s, i);
  if (c < 0x80) return sqlite3_result_int(ctx, static_cast<int>(c));
  const std::string bytes = ToCodePage936(s.substr(0, i));
  int code = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() > 1) code = code << 8 | static_cast<unsigned char>(bytes[1]);
  sqlite3_result_int(ctx, code >= 32768 ? code - 65536 : code);  // an Integer: signed 16 bits
}

void FnChr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  ResultText(ctx, ChrText(WholeNumber(argv[0])));
}

void FnAscW(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const std::u16string s = Text16(argv[0]);
  if (s.empty()) throw kBadCall;
  sqlite3_result_int(ctx, static_cast<int16_t>(s[0]));  // an Integer: signed 16 bits
}

void FnChrW(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  long long code = WholeNumber(argv[0]);
  if (code < -32768 || code > 65535) throw kBadCall;
  if (code < 0) code += 65536;
  ResultText16(ctx, std::u16string(1, static_cast<char16_t>(code)));
}

// ---- dates ----

JetDate Today(bool with_date, bool with_time) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  JetDate d;
  if (with_date) d.y = tm.tm_year + 1900, d.m = tm.tm_mon + 1, d.d = tm.tm_mday;
  if (with_time) d.h = tm.tm_hour, d.n = tm.tm_min, d.s = std::min(tm.tm_sec, 59);
  return d;
}

void FnNow(sqlite3_context* ctx, int, sqlite3_value**) { ResultDate(ctx, Today(true, true)); }
void FnDate(sqlite3_context* ctx, int, sqlite3_value**) { ResultDate(ctx, Today(true, false)); }
void FnTime(sqlite3_context* ctx, int, sqlite3_value**) { ResultDate(ctx, Today(false, true)); }

template <int JetDate::*Field>
void FnDateField(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  sqlite3_result_int(ctx, Date(argv[0]).*Field);
}

long long DayNumber(const JetDate& d) { return DaysFromCivil(d.y, d.m, d.d); }

// The first day of the week: 1 Sunday (the language's default) .. 7 Saturday; 0 asks
// for the system's, which on a Chinese (PRC) Windows is Monday (LOCALE_IFIRSTDAYOFWEEK 0).
int FirstDayOfWeek(int argc, sqlite3_value** argv, int at) {
  if (argc <= at || IsNull(argv[at])) return 1;
  const long long f = WholeNumber(argv[at]);
  if (f < 0 || f > 7) throw kBadCall;
  return f == 0 ? 2 : static_cast<int>(f);
}

// 1..7 counted from the first day of the week.
int WeekdayOf(const JetDate& d, int first) {
  const int sunday0 = static_cast<int>(((DayNumber(d) % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  return (sunday0 + 1 - first + 7) % 7 + 1;
}

void FnWeekday(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const int first = FirstDayOfWeek(argc, argv, 1);
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  sqlite3_result_int(ctx, WeekdayOf(Date(argv[0]), first));
}

JetDate FromDayAndSeconds(long long day, long long secs) {
  day += secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  secs = ((secs % 86400) + 86400) % 86400;
  JetDate d;
  CivilFromDays(day, d.y, d.m, d.d);
  d.h = static_cast<int>(secs / 3600), d.n = static_cast<int>(secs / 60 % 60),
  d.s = static_cast<int>(secs % 60);
  if (d.y < 100 || d.y > 9999) throw kBadCall;
  return d;
}

int DaysInMonth(int y, int m) {
  return static_cast<int>(DaysFromCivil(m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1, 1) -
                          DaysFromCivil(y, m, 1));
}

void FnDateSerial(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  long long y = WholeNumber(argv[0]), m = WholeNumber(argv[1]), d = WholeNumber(argv[2]);
  if (y >= 0 && y <= 29)
    y += 2000;  // two-digit years: 00-29 are 2000-2029, 30-99 1930-1999
  else if (y >= 30 && y <= 99)
    y += 1900;
  const long long months = y * 12 + (m - 1);
  y = months >= 0 ? months / 12 : -((-months + 11) / 12);
  m = months - y * 12 + 1;
  if (y < 100 || y > 9999) throw kBadCall;
  ResultDate(ctx, FromDayAndSeconds(DaysFromCivil(y, static_cast<int>(m), 1) + d - 1, 0));
}

void FnTimeSerial(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const long long secs = WholeNumber(argv[0]) * 3600 + WholeNumber(argv[1]) * 60 + WholeNumber(argv[2]);
  ResultDate(ctx, FromDayAndSeconds(DaysFromCivil(1899, 12, 30), secs));
}

enum class Interval { kYear, kQuarter, kMonth, kDayOfYear, kDay, kWeekday, kWeek, kHour, kMinute, kSecond };

Interval ParseInterval(sqlite3_value* v) {
  const std::string s = LowerText(Text(v));
  static const std::pair<const char*, Interval> kNames[] = {
      {"yyyy", Interval::kYear},   {"q", Interval::kQuarter}, {"m", Interval::kMonth},
      {"y", Interval::kDayOfYear}, {"d", Interval::kDay},     {"w", Interval::kWeekday},
      {"ww", Interval::kWeek},     {"h", Interval::kHour},    {"n", Interval::kMinute},
      {"s", Interval::kSecond},
  };
  for (const auto& [name, interval] : kNames)
    if (s == name) return interval;
  throw kBadCall;
}

long long SecondsOfDay(const JetDate& d) { return d.h * 3600LL + d.n * 60LL + d.s; }

void FnDateAdd(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  const Interval what = ParseInterval(argv[0]);
  const double amount = std::nearbyint(Num(argv[1]));
  if (!(std::fabs(amount) < 1e10)) throw kBadCall;
  const long long n = static_cast<long long>(amount);
  JetDate d = Date(argv[2]);
  long long months = 0, secs = 0;
  switch (what) {
    case Interval::kYear: months = 12 * n; break;
    case Interval::kQuarter: months = 3 * n; break;
    case Interval::kMonth: months = n; break;
    case Interval::kDayOfYear:
    case Interval::kDay:
    case Interval::kWeekday: secs = 86400 * n; break;
    case Interval::kWeek: secs = 7 * 86400 * n; break;
    case Interval::kHour: secs = 3600 * n; break;
    case Interval::kMinute: secs = 60 * n; break;
    case Interval::kSecond: secs = n; break;
  }
  if (months) {
    // A day past the new month's end becomes its last day.
    const long long total = d.y * 12LL + (d.m - 1) + months;
    if (total < 100 * 12 || total >= 10000 * 12) throw kBadCall;
    d.y = static_cast<int>(total / 12), d.m = static_cast<int>(total % 12 + 1);
    d.d = std::min(d.d, DaysInMonth(d.y, d.m));
  }
  ResultDate(ctx, FromDayAndSeconds(DayNumber(d), SecondsOfDay(d) + secs));
}

long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

void FnDateDiff(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const int first = FirstDayOfWeek(argc, argv, 3);
  if (IsNull(argv[0]) || IsNull(argv[1]) || IsNull(argv[2])) return sqlite3_result_null(ctx);
  const Interval what = ParseInterval(argv[0]);
  const JetDate a = Date(argv[1]), b = Date(argv[2]);
  const long long da = DayNumber(a), db = DayNumber(b);
  long long r = 0;
  switch (what) {
    case Interval::kYear: r = b.y - a.y; break;
    case Interval::kQuarter: r = (b.y * 4LL + (b.m - 1) / 3) - (a.y * 4LL + (a.m - 1) / 3); break;
    case Interval::kMonth: r = (b.y * 12LL + b.m) - (a.y * 12LL + a.m); break;
    case Interval::kDayOfYear:
    case Interval::kDay: r = db - da; break;
    case Interval::kWeekday: r = (db - da) / 7; break;
    case Interval::kWeek: {
      // Week starts (the first day of the week) passed from a to b.
      const long long shift = (4 - (first - 1) + 7) % 7;  // day 0 (Thursday) within its week
      r = FloorDiv(db + shift, 7) - FloorDiv(da + shift, 7);
      break;
    }
    case Interval::kHour: r = (db * 24 + b.h) - (da * 24 + a.h); break;
    case Interval::kMinute: r = (db * 1440 + b.h * 60 + b.n) - (da * 1440 + a.h * 60 + a.n); break;
    case Interval::kSecond: r = (db * 86400 + SecondsOfDay(b)) - (da * 86400 + SecondsOfDay(a)); break;
  }
  sqlite3_result_int64(ctx, r);
}

void FnDatePart(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const int first = FirstDayOfWeek(argc, argv, 2);
  if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
  const Interval what = ParseInterval(argv[0]);
  const JetDate d = Date(argv[1]);
  const long long doy = DayNumber(d) - DaysFromCivil(d.y, 1, 1) + 1;
  long long r = 0;
  switch (what) {
    case Interval::kYear: r = d.y; break;
    case Interval::kQuarter: r = (d.m - 1) / 3 + 1; break;
    case Interval::kMonth: r = d.m; break;
    case Interval::kDayOfYear: r = doy; break;
    case Interval::kDay: r = d.d; break;
    case Interval::kWeekday: r = WeekdayOf(d, first); break;
    case Interval::kWeek: {
      // The week holding January 1 is week 1.
      JetDate jan1 = d;
      jan1.m = 1, jan1.d = 1;
      r = (doy - 1 + WeekdayOf(jan1, first) - 1) / 7 + 1;
      break;
    }
    case Interval::kHour: r = d.h; break;
    case Interval::kMinute: r = d.n; break;
    case Interval::kSecond: r = d.s; break;
  }
  sqlite3_result_int64(ctx, r);
}

void FnDateValue(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  JetDate d = Date(argv[0]);
  d.h = d.n = d.s = 0;
  ResultDate(ctx, d);
}

void FnTimeValue(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  JetDate d = Date(argv[0]);
  d.y = 1899, d.m = 12, d.d = 30;
  ResultDate(ctx, d);
}

void FnIsNull(sqlite3_context* ctx, int, sqlite3_value** argv) { ResultBool(ctx, IsNull(argv[0])); }
void FnIsNumeric(sqlite3_context* ctx, int, sqlite3_value** argv) { ResultBool(ctx, IsNumeric(argv[0])); }

void FnIsDate(sqlite3_context* ctx, int, sqlite3_value** argv) {
  JetDate d;
  ResultBool(ctx, sqlite3_value_type(argv[0]) == SQLITE_TEXT &&
                      (ParseCanonical(RawText(argv[0]), d) || ParseDateText(RawText(argv[0]), d)));
}

// Choose's index: rounded to a whole number.
void FnChooseIndex(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  sqlite3_result_int64(ctx, WholeNumber(argv[0]));
}

// ---- aggregates ----

struct Pick {
  sqlite3_value* value;
  bool set;
};

template <bool Last>
void PickStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* p = static_cast<Pick*>(sqlite3_aggregate_context(ctx, sizeof(Pick)));
  if (!p) return sqlite3_result_error_nomem(ctx);
  if (p->set && !Last) return;
  sqlite3_value_free(p->value);
  p->value = sqlite3_value_dup(argv[0]);
  p->set = true;
}

void PickFinal(sqlite3_context* ctx) {
  auto* p = static_cast<Pick*>(sqlite3_aggregate_context(ctx, 0));
  if (!p || !p->set) return sqlite3_result_null(ctx);
  sqlite3_result_value(ctx, p->value);
  sqlite3_value_free(p->value);
  p->value = nullptr;
}

struct Moments {
  long long n;
  double mean;
  double m2;
  const char* error;
};

void MomentsStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* m = static_cast<Moments*>(sqlite3_aggregate_context(ctx, sizeof(Moments)));
  if (!m) return sqlite3_result_error_nomem(ctx);
  if (IsNull(argv[0]) || m->error) return;
  double x = 0;
  try {
    x = Num(argv[0]);
  } catch (const JetError& e) {
    m->error = e.msg;
    return;
  }
  ++m->n;
  const double delta = x - m->mean;
  m->mean += delta / static_cast<double>(m->n);
  m->m2 += delta * (x - m->mean);
}

template <bool Sample, bool Root>
void MomentsFinal(sqlite3_context* ctx) {
  auto* m = static_cast<Moments*>(sqlite3_aggregate_context(ctx, 0));
  if (m && m->error) return sqlite3_result_error(ctx, m->error, -1);
  const long long need = Sample ? 2 : 1;
  if (!m || m->n < need) return sqlite3_result_null(ctx);
  const double var = m->m2 / static_cast<double>(Sample ? m->n - 1 : m->n);
  sqlite3_result_double(ctx, Root ? std::sqrt(var) : var);
}

int CollateJet(void*, int n1, const void* a, int n2, const void* b) {
  return CompareFolded(std::string_view(static_cast<const char*>(a), static_cast<size_t>(n1)),
                       std::string_view(static_cast<const char*>(b), static_cast<size_t>(n2)));
}

struct RegisteredFunction {
  JetFunction fn;
  SqliteFunctionPtr scalar;
  void (*step)(sqlite3_context*, int, sqlite3_value**);
  void (*final)(sqlite3_context*);
  bool volatile_result;
};

// prefix and then name in lower case. A name too long for JetSqlName does not compile:
// the table below is built at compile time.
constexpr JetSqlName SqlName(std::string_view prefix, std::string_view name) {
  JetSqlName out;
  size_t n = 0;
  for (char c : prefix) out.text[n++] = c;
  for (char c : name) out.text[n++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// A function a page calls is "jet_" and its name in lower case in SQLite; an aggregate
// SQLite has itself keeps SQLite's name; an operator has no name a page can call.
#define OPERATOR(sql, lo, hi, f) \
  { {"", lo, hi, SqlName(sql, ""), false}, Guarded<f>, nullptr, nullptr, false }
#define SCALAR(jet, lo, hi, f) \
  { {jet, lo, hi, SqlName("jet_", jet), false}, Guarded<f>, nullptr, nullptr, false }
#define NOW(jet, f) \
  { {jet, 0, 0, SqlName("jet_", jet), false}, Guarded<f>, nullptr, nullptr, true }
#define AGG(jet, step, fin) \
  { {jet, 1, 1, SqlName("jet_", jet), true}, nullptr, step, fin, false }
#define BUILTIN_AGG(jet, lo) \
  { {jet, lo, 1, SqlName("", jet), true}, nullptr, nullptr, nullptr, false }

constexpr RegisteredFunction kFunctions[] = {
    // Operators and helpers the translation writes as calls: no name a page can call.
    OPERATOR("jet_concat", 2, 2, OpConcat),             // &
    OPERATOR("jet_add", 2, 2, OpAdd),                   // +
    OPERATOR("jet_sub", 2, 2, OpSub),                   // -
    OPERATOR("jet_mul", 2, 2, OpMul),                   // *
    OPERATOR("jet_div", 2, 2, OpDiv),                   // /
    OPERATOR("jet_idiv", 2, 2, OpIntDiv),               // \ (integer division)
    OPERATOR("jet_mod", 2, 2, OpMod),                   // Mod
    OPERATOR("jet_pow", 2, 2, OpPow),                   // ^
    OPERATOR("jet_neg", 1, 1, OpNeg),                   // unary -
    OPERATOR("jet_like", 2, 2, OpLike),                 // Like
    OPERATOR("jet_top_percent", 2, 2, FnTopPercent),    // TOP n PERCENT
    OPERATOR("jet_choose_index", 1, 1, FnChooseIndex),  // Choose's first argument
    // Functions.
    SCALAR("Format", 1, 4, FnFormat),
    SCALAR("Nz", 1, 2, FnNz),
    SCALAR("Val", 1, 1, FnVal),
    SCALAR("Str", 1, 1, FnStr),
    SCALAR("CStr", 1, 1, FnCStr),
    SCALAR("CInt", 1, 1, (FnCWhole<-32768, 32767>)),
    SCALAR("CLng", 1, 1, (FnCWhole<-2147483648LL, 2147483647LL>)),
    SCALAR("CByte", 1, 1, (FnCWhole<0, 255>)),
    SCALAR("CDbl", 1, 1, FnCDbl),
    SCALAR("CSng", 1, 1, FnCSng),
    SCALAR("CCur", 1, 1, FnCCur),
    SCALAR("CDate", 1, 1, FnCDate),
    SCALAR("CVDate", 1, 1, FnCDate),
    SCALAR("CBool", 1, 1, FnCBool),
    SCALAR("Int", 1, 1, FnWhole<Floor>),
    SCALAR("Fix", 1, 1, FnWhole<Trunc>),
    SCALAR("Abs", 1, 1, FnAbs),
    SCALAR("Round", 1, 2, FnRound),
    SCALAR("Sgn", 1, 1, FnSgn),
    SCALAR("Len", 1, 1, FnLen),
    SCALAR("Left", 2, 2, FnLeft),
    SCALAR("Right", 2, 2, FnRight),
    SCALAR("Mid", 2, 3, FnMid),
    SCALAR("InStr", 2, 4, FnInStr),
    SCALAR("InStrRev", 2, 4, FnInStrRev),
    SCALAR("Replace", 3, 6, FnReplace),
    SCALAR("Trim", 1, 1, (FnTrim<true, true>)),
    SCALAR("LTrim", 1, 1, (FnTrim<true, false>)),
    SCALAR("RTrim", 1, 1, (FnTrim<false, true>)),
    SCALAR("UCase", 1, 1, FnCase<UpperText>),
    SCALAR("LCase", 1, 1, FnCase<LowerText>),
    SCALAR("StrComp", 2, 3, FnStrComp),
    SCALAR("Space", 1, 1, FnSpace),
    SCALAR("String", 2, 2, FnString),
    SCALAR("Asc", 1, 1, FnAsc),
    SCALAR("Chr", 1, 1, FnChr),
    SCALAR("AscW", 1, 1, FnAscW),
    SCALAR("ChrW", 1, 1, FnChrW),
    NOW("Date", FnDate),
    NOW("Now", FnNow),
    NOW("Time", FnTime),
    SCALAR("Year", 1, 1, FnDateField<&JetDate::y>),
    SCALAR("Month", 1, 1, FnDateField<&JetDate::m>),
    SCALAR("Day", 1, 1, FnDateField<&JetDate::d>),
    SCALAR("Hour", 1, 1, FnDateField<&JetDate::h>),
    SCALAR("Minute", 1, 1, FnDateField<&JetDate::n>),
    SCALAR("Second", 1, 1, FnDateField<&JetDate::s>),
    SCALAR("Weekday", 1, 2, FnWeekday),
    SCALAR("DateSerial", 3, 3, FnDateSerial),
    SCALAR("TimeSerial", 3, 3, FnTimeSerial),
    SCALAR("DateAdd", 3, 3, FnDateAdd),
    SCALAR("DateDiff", 3, 5, FnDateDiff),
    SCALAR("DatePart", 2, 4, FnDatePart),
    SCALAR("DateValue", 1, 1, FnDateValue),
    SCALAR("TimeValue", 1, 1, FnTimeValue),
    SCALAR("IsNull", 1, 1, FnIsNull),
    SCALAR("IsNumeric", 1, 1, FnIsNumeric),
    SCALAR("IsDate", 1, 1, FnIsDate),
    // Aggregates: SQLite's own where they answer as Jet's do.
    BUILTIN_AGG("Count", 1),
    BUILTIN_AGG("Sum", 1),
    BUILTIN_AGG("Avg", 1),
    BUILTIN_AGG("Min", 1),
    BUILTIN_AGG("Max", 1),
    AGG("First", PickStep<false>, PickFinal),
    AGG("Last", PickStep<true>, PickFinal),
    AGG("StDev", MomentsStep, (MomentsFinal<true, true>)),
    AGG("StDevP", MomentsStep, (MomentsFinal<false, true>)),
    AGG("Var", MomentsStep, (MomentsFinal<true, false>)),
    AGG("VarP", MomentsStep, (MomentsFinal<false, false>)),
};

#undef OPERATOR
#undef SCALAR
#undef NOW
#undef AGG
#undef BUILTIN_AGG

}  // namespace

const JetFunction* FindJetFunction(std::string_view name) {
  if (!name.empty() && name.back() == '$') name.remove_suffix(1);
  for (const RegisteredFunction& r : kFunctions) {
    const std::string_view jet = r.fn.jet_name;
    if (jet.empty() || jet.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < jet.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(jet[i])) ==
             std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return &r.fn;
  }
  return nullptr;
}

void RegisterJetCollation(sqlite3* db) {
  sqlite3_create_collation_v2(db, kJetCollation, SQLITE_UTF8, nullptr, CollateJet, nullptr);
}

void RegisterJetFunctions(sqlite3* db) {
  for (const RegisteredFunction& r : kFunctions) {
    if (r.fn.aggregate && !r.step) continue;  // SQLite's own
    const int flags = SQLITE_UTF8 | (r.volatile_result ? 0 : SQLITE_DETERMINISTIC);
    sqlite3_create_function_v2(db, r.fn.sql_name.text, -1, flags, nullptr, r.scalar, r.step, r.final,
                               nullptr);
  }
}

}  // namespace velmora::db
