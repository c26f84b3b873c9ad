#include "engines/db/access/jet_column_types.h"

#include <mdbtools.h>

#include <string_view>
#include <utility>

namespace velmora::db {

const char* DeclaredType(int col_type, bool is_long_auto) {
  switch (col_type) {
    case MDB_BOOL: return "BOOLEAN INTEGER";
    case MDB_BYTE: return "BYTE INTEGER";
    case MDB_INT: return "SHORT INTEGER";
    case MDB_LONGINT: return is_long_auto ? "COUNTER INTEGER" : "LONG INTEGER";
    case MDB_MONEY: return "CURRENCY REAL";
    case MDB_FLOAT: return "SINGLE REAL";
    case MDB_DOUBLE: return "DOUBLE REAL";
    case MDB_DATETIME: return "DATETIME TEXT";
    case MDB_BINARY: return "BINARY BLOB";
    case MDB_TEXT: return "TEXT COLLATE JETTEXT";
    case MDB_OLE: return "OLE BLOB";
    case MDB_MEMO: return "MEMO TEXT COLLATE JETTEXT";
    case MDB_REPID: return "GUID TEXT";
    case MDB_NUMERIC: return "DECIMAL REAL";
    case kMdbBigInt: return "BIGINT INTEGER";
    default: return "OTHER BLOB";
  }
}

FieldKind KindOfDeclared(const char* decl) {
  std::string_view d(decl);
  std::string_view word = d.substr(0, d.find(' '));
  static const std::pair<std::string_view, FieldKind> kKinds[] = {
      {"BOOLEAN", FieldKind::kBoolean}, {"BYTE", FieldKind::kUInt8},      {"SHORT", FieldKind::kInt16},
      {"LONG", FieldKind::kInt32},      {"COUNTER", FieldKind::kAutoInc}, {"CURRENCY", FieldKind::kCurrency},
      {"SINGLE", FieldKind::kSingle},   {"DOUBLE", FieldKind::kDouble},   {"DATETIME", FieldKind::kDateTime},
      {"BINARY", FieldKind::kBlob},     {"TEXT", FieldKind::kWideString}, {"OLE", FieldKind::kBlob},
      {"MEMO", FieldKind::kWideMemo},   {"GUID", FieldKind::kGuid},       {"DECIMAL", FieldKind::kFmtBcd},
      {"BIGINT", FieldKind::kInt64},
  };
  for (const auto& [name, kind] : kKinds)
    if (word == name) return kind;
  return FieldKind::kOther;
}

}  // namespace velmora::db
