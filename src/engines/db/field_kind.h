// Field kinds of a result column and how each one is written into a row answer.
// The kinds follow the data-access layer's field types the pages were written against;
// every database family maps its column types onto them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::db {

enum class FieldKind {
  String, WideString, Memo, WideMemo, FixedChar, FixedWideChar, Guid,
  Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32, UInt64, AutoInc,
  Boolean, Single, Double, Currency, Bcd, FmtBcd,
  Date, Time, DateTime, Timestamp,
  Blob, Other,
};

// "TEXT", "INTEGER", "BOOLEAN", "REAL", "NUMERIC", "DATE", "DATETIME", or nullptr for
// kinds the column list gives no type (binary and unknown kinds).
const char* DataTypeName(FieldKind kind);

struct TFieldDef {
  std::string name;  // UTF-8
  FieldKind kind = FieldKind::Other;
};

struct TDateTimeParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// One cell as a cursor delivers it; the views point into the cursor's buffers and stay
// valid until the cursor moves on.
struct TCellValue {
  enum class Type { Null, Int, UInt, Float, Bool, Utf8, Utf16, DateTime };
  Type type = Type::Null;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  bool b = false;
  std::string_view s8;
  std::u16string_view s16;
  TDateTimeParts dt;
};

// Appends the JSON value of a cell of the given kind: text kinds as strings, integer
// kinds as integers, booleans, numbers, dates as "yyyy-mm-dd", times as "hh:nn:ss",
// date-times as "yyyy-mm-dd hh:nn:ss", binary as null. NULL becomes the kind's empty
// value ("" / 0 / false). Strings use the answers' escaping (non-ASCII as \u escapes).
void AppendFieldValue(std::string& out, FieldKind kind, const TCellValue& cell);

// A JSON string literal from UTF-16 text with the answers' escaping.
void AppendJsonStringUtf16(std::string& out, std::u16string_view text);

// A number written the way the answer writer writes doubles; non-finite values as null.
void AppendJsonDouble(std::string& out, double v);

}  // namespace velmora::db
