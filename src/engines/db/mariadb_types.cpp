#include "engines/db/mariadb_types.h"

#include <charconv>
#include <string_view>

namespace velmora::db {

namespace {

constexpr unsigned kBinaryCharset = 63;

// The part of text before the first character that is not a digit, as a number; pos
// moves past it and one separator.
int TakeNumber(std::string_view text, size_t& pos) {
  int value = 0;
  const auto r = std::from_chars(text.data() + pos, text.data() + text.size(), value);
  pos = static_cast<size_t>(r.ptr - text.data());
  if (pos < text.size()) ++pos;
  return value;
}

// "yyyy-mm-dd[ hh:mm:ss[.ffffff]]"; false for an all-zero value.
bool ParseDateTime(std::string_view text, TDateTimeParts& parts) {
  size_t pos = 0;
  parts.year = TakeNumber(text, pos);
  parts.month = TakeNumber(text, pos);
  parts.day = TakeNumber(text, pos);
  if (pos < text.size()) {
    parts.hour = TakeNumber(text, pos);
    parts.minute = TakeNumber(text, pos);
    parts.second = TakeNumber(text, pos);
  }
  return parts.year != 0 || parts.month != 0 || parts.day != 0 || parts.hour != 0 || parts.minute != 0 ||
         parts.second != 0;
}

}  // namespace

FieldKind MariaDbFieldKind(const MYSQL_FIELD& field) {
  const bool is_unsigned = (field.flags & UNSIGNED_FLAG) != 0;
  const bool binary = field.charsetnr == kBinaryCharset;
  switch (field.type) {
    case MYSQL_TYPE_TINY: return is_unsigned ? FieldKind::UInt8 : FieldKind::Int8;
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_YEAR: return is_unsigned ? FieldKind::UInt16 : FieldKind::Int16;
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
      if (field.flags & AUTO_INCREMENT_FLAG) return FieldKind::AutoInc;
      return is_unsigned ? FieldKind::UInt32 : FieldKind::Int32;
    case MYSQL_TYPE_LONGLONG: return is_unsigned ? FieldKind::UInt64 : FieldKind::Int64;
    case MYSQL_TYPE_FLOAT: return FieldKind::Single;
    case MYSQL_TYPE_DOUBLE: return FieldKind::Double;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: return FieldKind::Bcd;
    case MYSQL_TYPE_BIT: return field.length == 1 ? FieldKind::Boolean : FieldKind::Blob;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: return FieldKind::Date;
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2: return FieldKind::Time;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2: return FieldKind::DateTime;
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET: return binary ? FieldKind::Blob : FieldKind::FixedChar;
    case MYSQL_TYPE_NULL:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING: return binary && field.type != MYSQL_TYPE_NULL ? FieldKind::Blob : FieldKind::String;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_JSON: return binary ? FieldKind::Blob : FieldKind::Memo;
    case MYSQL_TYPE_GEOMETRY: return FieldKind::Blob;
    default: return FieldKind::Other;
  }
}

TCellValue MariaDbCell(FieldKind kind, const char* data, unsigned long length) {
  TCellValue v;
  if (data == nullptr) return v;
  const std::string_view text(data, length);
  using T = TCellValue::Type;
  switch (kind) {
    case FieldKind::Int8:
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::Int64:
    case FieldKind::UInt8:
    case FieldKind::UInt16:
    case FieldKind::AutoInc:
      if (std::from_chars(text.data(), text.data() + text.size(), v.i).ec == std::errc()) {
        v.type = T::Int;
        return v;
      }
      break;
    case FieldKind::UInt32:
    case FieldKind::UInt64:
      if (std::from_chars(text.data(), text.data() + text.size(), v.u).ec == std::errc()) {
        v.type = T::UInt;
        return v;
      }
      break;
    case FieldKind::Single:
    case FieldKind::Double:
      if (std::from_chars(text.data(), text.data() + text.size(), v.d).ec == std::errc()) {
        v.type = T::Float;
        return v;
      }
      break;
    case FieldKind::Boolean:
      // BIT(1) arrives as one byte holding the bit.
      v.type = T::Bool;
      v.b = text.find_first_not_of('\0') != std::string_view::npos;
      return v;
    case FieldKind::Time:
      v.type = T::Utf8;
      v.s8 = text.substr(0, text.find('.'));
      return v;
    case FieldKind::Date:
    case FieldKind::DateTime:
    case FieldKind::Timestamp:
      if (ParseDateTime(text, v.dt)) v.type = T::DateTime;
      return v;
    case FieldKind::Blob:
    case FieldKind::Other: return v;
    default: break;
  }
  // Text kinds and decimals: the text itself (a number that did not parse too; the
  // answer writer reads it as well as it can).
  v.type = T::Utf8;
  v.s8 = text;
  return v;
}

}  // namespace velmora::db
