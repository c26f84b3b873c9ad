#include "engines/db/field_kind.h"

#include "common/json_text.h"
#include "common/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velmora::db {

namespace {

enum class Family { kText, kInteger, kBoolean, kNumber, kDate, kTime, kDateTime, kBinary };

Family FamilyOf(FieldKind kind) {
  switch (ValueClassOf(kind)) {
    case ValueClass::kText: return Family::kText;
    case ValueClass::kSignedInt:
    case ValueClass::kUnsignedInt: return Family::kInteger;
    case ValueClass::kBoolean: return Family::kBoolean;
    case ValueClass::kFloat:
    case ValueClass::kDecimal: return Family::kNumber;
    case ValueClass::kDate: return Family::kDate;
    case ValueClass::kTime: return Family::kTime;
    case ValueClass::kDateTime: return Family::kDateTime;
    case ValueClass::kBinary: return Family::kBinary;
  }
  return Family::kBinary;
}

void AppendInt(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void AppendUInt(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Two digits of v as the answers have always written them.
char* Put2(char* p, int v) {
  *p++ = static_cast<char>('0' + (v / 10) % 10);
  *p++ = static_cast<char>('0' + v % 10);
  return p;
}

// "yyyy-mm-dd" at p; returns the end.
char* PutDatePart(char* p, const DateTimeParts& d) {
  if (d.year >= 0 && d.year <= 9999) {
    *p++ = static_cast<char>('0' + d.year / 1000);
    *p++ = static_cast<char>('0' + d.year / 100 % 10);
    p = Put2(p, d.year % 100);
  } else {
    // Never more than 11 characters for an int.
    p += std::snprintf(p, 16, "%04d", d.year);
  }
  *p++ = '-';
  p = Put2(p, d.month);
  *p++ = '-';
  return Put2(p, d.day);
}

// "hh:nn:ss" at p; returns the end.
char* PutTimePart(char* p, const DateTimeParts& d) {
  p = Put2(p, d.hour);
  *p++ = ':';
  p = Put2(p, d.minute);
  *p++ = ':';
  return Put2(p, d.second);
}

void AppendDatePart(std::string& out, const DateTimeParts& p) {
  char buf[32];
  out.append(buf, PutDatePart(buf, p));
}

void AppendTimePart(std::string& out, const DateTimeParts& p) {
  char buf[16];
  out.append(buf, PutTimePart(buf, p));
}

// Text of a cell that is not text itself (a driver can report a number for a text kind).
std::string CellText(const CellValue& c) {
  std::string s;
  switch (c.type) {
    case CellValue::Type::kInt: AppendInt(s, c.i); break;
    case CellValue::Type::kUInt: AppendUInt(s, c.u); break;
    case CellValue::Type::kFloat: s = FormatDouble(c.d); break;
    case CellValue::Type::kBool: s = c.b ? "True" : "False"; break;
    case CellValue::Type::kDateTime:
      AppendDatePart(s, c.dt);
      s += ' ';
      AppendTimePart(s, c.dt);
      break;
    default: break;
  }
  return s;
}

bool ParseNumber(std::string_view text, double& out) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '+')) text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return false;
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool TextOf(const CellValue& c, std::string& holder, std::string_view& text) {
  if (c.type == CellValue::Type::kUtf8) {
    text = c.s8;
    return true;
  }
  if (c.type == CellValue::Type::kUtf16) {
    holder = Utf16ToUtf8(c.s16);
    text = holder;
    return true;
  }
  return false;
}

}  // namespace

ValueClass ValueClassOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::kString:
    case FieldKind::kWideString:
    case FieldKind::kMemo:
    case FieldKind::kWideMemo:
    case FieldKind::kFixedChar:
    case FieldKind::kFixedWideChar:
    case FieldKind::kGuid: return ValueClass::kText;
    case FieldKind::kInt8:
    case FieldKind::kInt16:
    case FieldKind::kInt32:
    case FieldKind::kInt64:
    case FieldKind::kUInt8:
    case FieldKind::kUInt16:
    case FieldKind::kAutoInc: return ValueClass::kSignedInt;
    case FieldKind::kUInt32:
    case FieldKind::kUInt64: return ValueClass::kUnsignedInt;
    case FieldKind::kBoolean: return ValueClass::kBoolean;
    case FieldKind::kSingle:
    case FieldKind::kDouble: return ValueClass::kFloat;
    case FieldKind::kCurrency:
    case FieldKind::kBcd:
    case FieldKind::kFmtBcd: return ValueClass::kDecimal;
    case FieldKind::kDate: return ValueClass::kDate;
    case FieldKind::kTime: return ValueClass::kTime;
    case FieldKind::kDateTime:
    case FieldKind::kTimestamp: return ValueClass::kDateTime;
    case FieldKind::kBlob:
    case FieldKind::kOther: return ValueClass::kBinary;
  }
  return ValueClass::kBinary;
}

FieldKind IntegerKind(int bytes, bool is_unsigned, bool auto_increment) {
  switch (bytes) {
    case 1: return is_unsigned ? FieldKind::kUInt8 : FieldKind::kInt8;
    case 2: return is_unsigned ? FieldKind::kUInt16 : FieldKind::kInt16;
    case 4:
      if (auto_increment) return FieldKind::kAutoInc;
      return is_unsigned ? FieldKind::kUInt32 : FieldKind::kInt32;
    default: return is_unsigned ? FieldKind::kUInt64 : FieldKind::kInt64;
  }
}

const char* DataTypeName(FieldKind kind) {
  switch (FamilyOf(kind)) {
    case Family::kText: return "TEXT";
    case Family::kInteger: return "INTEGER";
    case Family::kBoolean: return "BOOLEAN";
    case Family::kNumber:
      return kind == FieldKind::kSingle || kind == FieldKind::kDouble ? "REAL" : "NUMERIC";
    case Family::kDate: return "DATE";
    case Family::kTime:
    case Family::kDateTime: return "DATETIME";
    case Family::kBinary: return nullptr;
  }
  return nullptr;
}

void AppendJsonDouble(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  AppendFormattedDouble(out, v);
}

void AppendJsonStringUtf16(std::string& out, std::u16string_view text) {
  static const char kHex[] = "0123456789abcdef";
  // Written through a small buffer: one append per piece instead of one per character.
  char buf[512];
  size_t n = 0;
  buf[n++] = '"';
  for (char16_t ch : text) {
    if (n > sizeof buf - 8) {
      out.append(buf, n);
      n = 0;
    }
    if (ch >= 0x20 && ch <= 0x7F && ch != u'"' && ch != u'\\' && ch != u'/') {
      buf[n++] = static_cast<char>(ch);
      continue;
    }
    char esc = 0;
    switch (ch) {
      case u'"': esc = '"'; break;
      case u'\\': esc = '\\'; break;
      case u'/': esc = '/'; break;
      case u'\b': esc = 'b'; break;
      case u'\t': esc = 't'; break;
      case u'\n': esc = 'n'; break;
      case u'\f': esc = 'f'; break;
      case u'\r': esc = 'r'; break;
      default: break;
    }
    buf[n++] = '\\';
    if (esc != 0) {
      buf[n++] = esc;
    } else {
      buf[n++] = 'u';
      buf[n++] = kHex[(ch >> 12) & 0xF];
      buf[n++] = kHex[(ch >> 8) & 0xF];
      buf[n++] = kHex[(ch >> 4) & 0xF];
      buf[n++] = kHex[ch & 0xF];
    }
  }
  buf[n++] = '"';
  out.append(buf, n);
}

void AppendFieldValue(std::string& out, FieldKind kind, const CellValue& c) {
  using T = CellValue::Type;
  const bool null = c.type == T::kNull;
  std::string holder;
  std::string_view text;
  switch (FamilyOf(kind)) {
    case Family::kText:
      if (null) {
        out += "\"\"";
      } else if (c.type == T::kUtf16) {
        AppendJsonStringUtf16(out, c.s16);
      } else if (c.type == T::kUtf8) {
        JsonWriteString(out, c.s8);
      } else {
        JsonWriteString(out, CellText(c));
      }
      return;
    case Family::kInteger:
      switch (c.type) {
        case T::kInt: AppendInt(out, c.i); return;
        case T::kUInt: AppendUInt(out, c.u); return;
        case T::kBool: out += c.b ? '1' : '0'; return;
        case T::kFloat:
          if (std::isfinite(c.d) && std::fabs(c.d) < 9.2e18) {
            AppendInt(out, static_cast<int64_t>(c.d));
            return;
          }
          AppendJsonDouble(out, c.d);
          return;
        default: {
          double d = 0;
          if (TextOf(c, holder, text)) {
            int64_t iv = 0;
            auto r = std::from_chars(text.data(), text.data() + text.size(), iv);
            if (r.ec == std::errc() && r.ptr == text.data() + text.size()) {
              AppendInt(out, iv);
              return;
            }
            if (ParseNumber(text, d)) {
              AppendJsonDouble(out, d);
              return;
            }
          }
          out += '0';
          return;
        }
      }
    case Family::kBoolean:
      switch (c.type) {
        case T::kBool: out += c.b ? "true" : "false"; return;
        case T::kInt: out += c.i != 0 ? "true" : "false"; return;
        case T::kUInt: out += c.u != 0 ? "true" : "false"; return;
        case T::kFloat: out += c.d != 0 ? "true" : "false"; return;
        default:
          if (TextOf(c, holder, text)) {
            double d = 0;
            bool v = text == "true" || text == "True" || text == "TRUE" || (ParseNumber(text, d) && d != 0);
            out += v ? "true" : "false";
            return;
          }
          out += "false";
          return;
      }
    case Family::kNumber: {
      double d = 0;
      switch (c.type) {
        case T::kFloat: d = c.d; break;
        case T::kInt: d = static_cast<double>(c.i); break;
        case T::kUInt: d = static_cast<double>(c.u); break;
        case T::kBool: d = c.b ? 1 : 0; break;
        default:
          if (TextOf(c, holder, text)) ParseNumber(text, d);
          break;
      }
      if (kind == FieldKind::kSingle && c.type == T::kFloat) {
        // The shortest text of the single value, not the digits of its double widening
        // (0.1 stays 0.1 instead of 0.100000001490116).
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(d));
        double back = 0;
        std::from_chars(buf, r.ptr, back);
        d = back;
      }
      AppendJsonDouble(out, d);
      return;
    }
    case Family::kDate:
    case Family::kTime:
    case Family::kDateTime: {
      if (null) {
        out += "\"\"";
        return;
      }
      if (c.type != T::kDateTime) {
        if (TextOf(c, holder, text)) {
          JsonWriteString(out, text);
        } else {
          JsonWriteString(out, CellText(c));
        }
        return;
      }
      char buf[48];
      char* p = buf;
      *p++ = '"';
      const Family f = FamilyOf(kind);
      if (f != Family::kTime) p = PutDatePart(p, c.dt);
      if (f == Family::kDateTime) *p++ = ' ';
      if (f != Family::kDate) p = PutTimePart(p, c.dt);
      *p++ = '"';
      out.append(buf, p);
      return;
    }
    case Family::kBinary: out += "null"; return;
  }
}

}  // namespace velmora::db
