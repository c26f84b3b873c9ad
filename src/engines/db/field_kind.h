// Field kinds of a result column and how each one is written into a row answer.
// The kinds follow the data-access layer's field types the pages were written against;
// every database family maps its column types onto them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::db {

enum class FieldKind {
  kString,
  kWideString,
  kMemo,
  kWideMemo,
  kFixedChar,
  kFixedWideChar,
  kGuid,
  kInt8,
  kInt16,
  kInt32,
  kInt64,
  kUInt8,
  kUInt16,
  kUInt32,
  kUInt64,
  kAutoInc,
  kBoolean,
  kSingle,
  kDouble,
  kCurrency,
  kBcd,
  kFmtBcd,
  kDate,
  kTime,
  kDateTime,
  kTimestamp,
  kBlob,
  kOther,
};

// How the values of a kind are held and read: the groups every family's cell reader
// and the answer writer switch on.
enum class ValueClass {
  kText,         // the string kinds and GUIDs
  kSignedInt,    // integers that fit a signed 64-bit value: up to kUInt16, and kAutoInc
  kUnsignedInt,  // kUInt32, kUInt64
  kBoolean,
  kFloat,    // kSingle, kDouble
  kDecimal,  // kCurrency, kBcd, kFmtBcd
  kDate,
  kTime,
  kDateTime,  // kDateTime, kTimestamp
  kBinary,    // kBlob, kOther
};
ValueClass ValueClassOf(FieldKind kind);

// The integer kind of a column of the given width in bytes (1, 2, 4 or 8); a 4-byte
// auto-increment column is kAutoInc.
FieldKind IntegerKind(int bytes, bool is_unsigned, bool auto_increment = false);

// "TEXT", "INTEGER", "BOOLEAN", "REAL", "NUMERIC", "DATE", "DATETIME", or nullptr for
// kinds the column list gives no type (binary and unknown kinds).
const char* DataTypeName(FieldKind kind);

struct FieldDef {
  std::string name;  // UTF-8
  FieldKind kind = FieldKind::kOther;
};

struct DateTimeParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// One cell as a cursor delivers it; the views point into the cursor's buffers and stay
// valid until the cursor moves on.
struct CellValue {
  enum class Type { kNull, kInt, kUInt, kFloat, kBool, kUtf8, kUtf16, kDateTime };
  Type type = Type::kNull;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  bool b = false;
  std::string_view s8;
  std::u16string_view s16;
  DateTimeParts dt;

  static CellValue Int(int64_t v) {
    return Of(Type::kInt, [&](CellValue& c) { c.i = v; });
  }
  static CellValue UInt(uint64_t v) {
    return Of(Type::kUInt, [&](CellValue& c) { c.u = v; });
  }
  static CellValue Float(double v) {
    return Of(Type::kFloat, [&](CellValue& c) { c.d = v; });
  }
  static CellValue Bool(bool v) {
    return Of(Type::kBool, [&](CellValue& c) { c.b = v; });
  }
  static CellValue Utf8(std::string_view v) {
    return Of(Type::kUtf8, [&](CellValue& c) { c.s8 = v; });
  }
  static CellValue Utf16(std::u16string_view v) {
    return Of(Type::kUtf16, [&](CellValue& c) { c.s16 = v; });
  }
  static CellValue DateTime(DateTimeParts v) {
    return Of(Type::kDateTime, [&](CellValue& c) { c.dt = v; });
  }

 private:
  template <typename Set>
  static CellValue Of(Type type, Set set) {
    CellValue c;
    c.type = type;
    set(c);
    return c;
  }
};

// Appends the JSON value of a cell of the given kind: text kinds as strings, integer
// kinds as integers, booleans, numbers, dates as "yyyy-mm-dd", times as "hh:nn:ss",
// date-times as "yyyy-mm-dd hh:nn:ss", binary as null. NULL becomes the kind's empty
// value ("" / 0 / false). Strings use the answers' escaping (non-ASCII as \u escapes).
void AppendFieldValue(std::string& out, FieldKind kind, const CellValue& cell);

// A JSON string literal from UTF-16 text with the answers' escaping.
void AppendJsonStringUtf16(std::string& out, std::u16string_view text);

// A number written the way the answer writer writes doubles; non-finite values as null.
void AppendJsonDouble(std::string& out, double v);

}  // namespace velmora::db
