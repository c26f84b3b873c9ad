// DbConnection: one open connection of a database kind, which runs statements into
// ResultCursors. Made by the kind's connector (db_kinds.h); a cursor it opens uses it and
// must be destroyed first.
#pragma once

#include "engines/db/field_kind.h"
#include "engines/db/result_cursor.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::db {

class DbConnection {
 public:
  virtual ~DbConnection() = default;
  // Runs a statement that returns rows. max_rows 0 means no limit. Null and msg set on
  // an error.
  virtual std::unique_ptr<ResultCursor> Open(const std::string& sql, size_t max_rows, std::string& msg) = 0;
  // The columns of the statement's result. By default the statement runs and its
  // result is closed before a row is read; a kind that can describe a statement
  // without running it does so.
  virtual std::optional<std::vector<FieldDef>> Describe(const std::string& sql, std::string& msg) {
    auto cursor = Open(sql, 1, msg);
    if (!cursor) return std::nullopt;
    return cursor->Fields();
  }
  // Called from another thread while Open or the cursor's Next may be running: makes
  // them end soon with an error. Returns at once. The rows read so far are not answered.
  virtual void Interrupt() {}
};

}  // namespace velmora::db
