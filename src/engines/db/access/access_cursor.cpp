#include "engines/db/access/access_cursor.h"

#include "engines/db/access/jet_column_types.h"

#include <utility>

namespace velmora::db {

AccessCursor::AccessCursor(SqliteStmtPtr stmt, sqlite3* db, size_t max_rows)
    : stmt_(std::move(stmt)), db_(db), max_rows_(max_rows) {}

bool AccessCursor::Start(std::string& msg) {
  int rc = sqlite3_step(stmt_.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    msg = sqlite3_errmsg(db_);
    return false;
  }
  pending_ = rc == SQLITE_ROW;
  done_ = rc == SQLITE_DONE;
  int n = sqlite3_column_count(stmt_.get());
  fields_.resize(static_cast<size_t>(n));
  int next_expr = 0;
  for (int c = 0; c < n; ++c) {
    FieldDef& f = fields_[static_cast<size_t>(c)];
    const char* name = sqlite3_column_name(stmt_.get(), c);
    f.name = name ? name : "";
    const char* decl = sqlite3_column_decltype(stmt_.get(), c);
    if (!decl && f.name.find_first_of("()|'*+-/,<>= ") != std::string::npos) {
      // An expression without an alias: Jet names those Expr1000, Expr1001, ...
      f.name = "Expr" + std::to_string(1000 + next_expr++);
    }
    f.kind = KindOfColumn(c);
  }
  return true;
}

FieldKind AccessCursor::KindOfColumn(int column) const {
  if (const char* decl = sqlite3_column_decltype(stmt_.get(), column)) return KindOfDeclared(decl);
  switch (pending_ ? sqlite3_column_type(stmt_.get(), column) : SQLITE_NULL) {
    case SQLITE_INTEGER: return FieldKind::kInt32;
    case SQLITE_FLOAT: return FieldKind::kDouble;
    case SQLITE_BLOB: return FieldKind::kBlob;
    default: return FieldKind::kWideString;
  }
}

bool AccessCursor::Next(std::string& msg) {
  if (max_rows_ != 0 && rows_ >= max_rows_) return false;
  if (pending_) {
    pending_ = false;
    ++rows_;
    return true;
  }
  if (done_) return false;
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) {
    ++rows_;
    return true;
  }
  done_ = true;
  if (rc != SQLITE_DONE) msg = sqlite3_errmsg(db_);
  return false;
}

CellValue AccessCursor::Cell(size_t column) {
  int c = static_cast<int>(column);
  switch (sqlite3_column_type(stmt_.get(), c)) {
    case SQLITE_INTEGER: return CellValue::Int(sqlite3_column_int64(stmt_.get(), c));
    case SQLITE_FLOAT: return CellValue::Float(sqlite3_column_double(stmt_.get(), c));
    case SQLITE_TEXT: {
      // The text first: sqlite3_column_bytes then counts the UTF-8 it made.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), c));
      return CellValue::Utf8(
          std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt_.get(), c))));
    }
    case SQLITE_BLOB: return CellValue::Utf8({});  // written as null by its kind
    default: return CellValue();
  }
}

}  // namespace velmora::db
