// AccessCursor: the result of a statement run on the SQLite copy of an Access file. It
// owns the statement; the connection it was prepared on is borrowed and outlives it. A
// column's kind comes from the Access type its table column was declared with
// (jet_column_types.h), a computed column's from the first row's value.
#pragma once

#include "common/sqlite_handles.h"
#include "engines/db/result_cursor.h"

#include <string>
#include <vector>

namespace velmora::db {

class AccessCursor : public ResultCursor {
 public:
  // max_rows 0 means no limit.
  AccessCursor(SqliteStmtPtr stmt, sqlite3* db, size_t max_rows);

  // Steps to the first row so that computed columns can take their kind from it.
  bool Start(std::string& msg);

  const std::vector<FieldDef>& Fields() const override { return fields_; }
  bool Next(std::string& msg) override;
  CellValue Cell(size_t column) override;

 private:
  FieldKind KindOfColumn(int column) const;

  SqliteStmtPtr stmt_;
  sqlite3* db_;
  std::vector<FieldDef> fields_;
  size_t max_rows_;
  size_t rows_ = 0;
  bool pending_ = false;  // the first row was stepped to by Start and not yet given
  bool done_ = false;
};

}  // namespace velmora::db
