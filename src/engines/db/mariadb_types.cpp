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
bool ParseDateTime(std::string_view text, DateTimeParts& parts) {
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
    case MYSQL_TYPE_TINY: return IntegerKind(1, is_unsigned);
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_YEAR: return IntegerKind(2, is_unsigned);
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG: return IntegerKind(4, is_unsigned, (field.flags & AUTO_INCREMENT_FLAG) != 0);
    case MYSQL_TYPE_LONGLONG: return IntegerKind(8, is_unsigned);
    case MYSQL_TYPE_FLOAT: return FieldKind::kSingle;
    case MYSQL_TYPE_DOUBLE: return FieldKind::kDouble;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: return FieldKind::kBcd;
    case MYSQL_TYPE_BIT: return field.length == 1 ? FieldKind::kBoolean : FieldKind::kBlob;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: return FieldKind::kDate;
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2: return FieldKind::kTime;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIMESTAMP2: return FieldKind::kDateTime;
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_ENUM:
    case MYSQL_TYPE_SET: return binary ? FieldKind::kBlob : FieldKind::kFixedChar;
    case MYSQL_TYPE_NULL:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
      return binary && field.type != MYSQL_TYPE_NULL ? FieldKind::kBlob : FieldKind::kString;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_JSON: return binary ? FieldKind::kBlob : FieldKind::kMemo;
    case MYSQL_TYPE_GEOMETRY: return FieldKind::kBlob;
    default: return FieldKind::kOther;
  }
}

CellValue MariaDbCell(FieldKind kind, const char* data, unsigned long length) {
  CellValue v;
  if (data == nullptr) return v;
  const std::string_view text(data, length);
  using T = CellValue::Type;
  switch (ValueClassOf(kind)) {
    case ValueClass::kSignedInt:
      if (std::from_chars(text.data(), text.data() + text.size(), v.i).ec == std::errc()) {
        v.type = T::kInt;
        return v;
      }
      break;
    case ValueClass::kUnsignedInt:
      if (std::from_chars(text.data(), text.data() + text.size(), v.u).ec == std::errc()) {
        v.type = T::kUInt;
        return v;
      }
      break;
    case ValueClass::kFloat:
      if (std::from_chars(text.data(), text.data() + text.size(), v.d).ec == std::errc()) {
        v.type = T::kFloat;
        return v;
      }
      break;
    case ValueClass::kBoolean:
      // BIT(1) arrives as one byte holding the bit.
      v.type = T::kBool;
      v.b = text.find_first_not_of('\0') != std::string_view::npos;
      return v;
    case ValueClass::kTime:
      v.type = T::kUtf8;
      v.s8 = text.substr(0, text.find('.'));
      return v;
    case ValueClass::kDate:
    case ValueClass::kDateTime:
      if (ParseDateTime(text, v.dt)) v.type = T::kDateTime;
      return v;
    case ValueClass::kBinary: return v;
    case ValueClass::kText:
    case ValueClass::kDecimal: break;
  }
  // Text kinds and decimals: the text itself (a number that did not parse too; the
  // answer writer reads it as well as it can).
  v.type = T::kUtf8;
  v.s8 = text;
  return v;
}

}  // namespace velmora::db
