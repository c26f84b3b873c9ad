#include "engines/db/field_kind.h"

#include "common/json_text.h"
#include "common/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velmora::db {

namespace {

enum class Family { Text, Integer, Boolean, Number, Date, Time, DateTime, Binary };

Family FamilyOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::String:
    case FieldKind::WideString:
    case FieldKind::Memo:
    case FieldKind::WideMemo:
    case FieldKind::FixedChar:
    case FieldKind::FixedWideChar:
    case FieldKind::Guid: return Family::Text;
    case FieldKind::Int8:
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::Int64:
    case FieldKind::UInt8:
    case FieldKind::UInt16:
    case FieldKind::UInt32:
    case FieldKind::UInt64:
    case FieldKind::AutoInc: return Family::Integer;
    case FieldKind::Boolean: return Family::Boolean;
    case FieldKind::Single:
    case FieldKind::Double:
    case FieldKind::Currency:
    case FieldKind::Bcd:
    case FieldKind::FmtBcd: return Family::Number;
    case FieldKind::Date: return Family::Date;
    case FieldKind::Time: return Family::Time;
    case FieldKind::DateTime:
    case FieldKind::Timestamp: return Family::DateTime;
    case FieldKind::Blob:
    case FieldKind::Other: return Family::Binary;
  }
  return Family::Binary;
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
char* PutDatePart(char* p, const TDateTimeParts& d) {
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
char* PutTimePart(char* p, const TDateTimeParts& d) {
  p = Put2(p, d.hour);
  *p++ = ':';
  p = Put2(p, d.minute);
  *p++ = ':';
  return Put2(p, d.second);
}

void AppendDatePart(std::string& out, const TDateTimeParts& p) {
  char buf[32];
  out.append(buf, PutDatePart(buf, p));
}

void AppendTimePart(std::string& out, const TDateTimeParts& p) {
  char buf[16];
  out.append(buf, PutTimePart(buf, p));
}

// Text of a cell that is not text itself (a driver can report a number for a text kind).
std::string CellText(const TCellValue& c) {
  std::string s;
  switch (c.type) {
    case TCellValue::Type::Int: AppendInt(s, c.i); break;
    case TCellValue::Type::UInt: AppendUInt(s, c.u); break;
    case TCellValue::Type::Float: s = FormatDouble(c.d); break;
    case TCellValue::Type::Bool: s = c.b ? "True" : "False"; break;
    case TCellValue::Type::DateTime:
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

bool TextOf(const TCellValue& c, std::string& holder, std::string_view& text) {
  if (c.type == TCellValue::Type::Utf8) {
    text = c.s8;
    return true;
  }
  if (c.type == TCellValue::Type::Utf16) {
    holder = Utf16ToUtf8(c.s16);
    text = holder;
    return true;
  }
  return false;
}

}  // namespace

const char* DataTypeName(FieldKind kind) {
  switch (FamilyOf(kind)) {
    case Family::Text: return "TEXT";
    case Family::Integer: return "INTEGER";
    case Family::Boolean: return "BOOLEAN";
    case Family::Number:
      return kind == FieldKind::Single || kind == FieldKind::Double ? "REAL" : "NUMERIC";
    case Family::Date: return "DATE";
    case Family::Time:
    case Family::DateTime: return "DATETIME";
    case Family::Binary: return nullptr;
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

void AppendFieldValue(std::string& out, FieldKind kind, const TCellValue& c) {
  using T = TCellValue::Type;
  const bool null = c.type == T::Null;
  std::string holder;
  std::string_view text;
  switch (FamilyOf(kind)) {
    case Family::Text:
      if (null) {
        out += "\"\"";
      } else if (c.type == T::Utf16) {
        AppendJsonStringUtf16(out, c.s16);
      } else if (c.type == T::Utf8) {
        JsonWriteString(out, c.s8);
      } else {
        JsonWriteString(out, CellText(c));
      }
      return;
    case Family::Integer:
      switch (c.type) {
        case T::Int: AppendInt(out, c.i); return;
        case T::UInt: AppendUInt(out, c.u); return;
        case T::Bool: out += c.b ? '1' : '0'; return;
        case T::Float:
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
    case Family::Boolean:
      switch (c.type) {
        case T::Bool: out += c.b ? "true" : "false"; return;
        case T::Int: out += c.i != 0 ? "true" : "false"; return;
        case T::UInt: out += c.u != 0 ? "true" : "false"; return;
        case T::Float: out += c.d != 0 ? "true" : "false"; return;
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
    case Family::Number: {
      double d = 0;
      switch (c.type) {
        case T::Float: d = c.d; break;
        case T::Int: d = static_cast<double>(c.i); break;
        case T::UInt: d = static_cast<double>(c.u); break;
        case T::Bool: d = c.b ? 1 : 0; break;
        default:
          if (TextOf(c, holder, text)) ParseNumber(text, d);
          break;
      }
      if (kind == FieldKind::Single && c.type == T::Float) {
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
    case Family::Date:
    case Family::Time:
    case Family::DateTime: {
      if (null) {
        out += "\"\"";
        return;
      }
      if (c.type != T::DateTime) {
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
      if (f != Family::Time) p = PutDatePart(p, c.dt);
      if (f == Family::DateTime) *p++ = ' ';
      if (f != Family::Date) p = PutTimePart(p, c.dt);
      *p++ = '"';
      out.append(buf, p);
      return;
    }
    case Family::Binary: out += "null"; return;
  }
}

}  // namespace velmora::db
