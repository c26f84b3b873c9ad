// A forward-only result being read: its column descriptions and one current row.
// Implemented per database family; the cursor owns its statement and buffers.
#pragma once

#include "engines/db/field_kind.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::db {

class ResultCursor {
 public:
  virtual ~ResultCursor() = default;
  virtual const std::vector<FieldDef>& Fields() const = 0;
  // Moves to the next row. False at the end, or on an error (msg then holds its text).
  virtual bool Next(std::string& msg) = 0;
  // The cell of the current row; valid until the next call of Next or Cell.
  virtual CellValue Cell(size_t column) = 0;
  // How many rows Next will give, when the driver knows before they are read; -1
  // otherwise. Only a hint for sizing the answer: a wrong count costs no correctness.
  virtual int64_t ExpectedRows() const { return -1; }
};

// One open database connection of a family.
class DbConnection {
 public:
  virtual ~DbConnection() = default;
  // Runs a statement that returns rows. max_rows 0 means no limit. Null and msg set on
  // an error.
  virtual std::unique_ptr<ResultCursor> Open(const std::string& sql, size_t max_rows, std::string& msg) = 0;
  // The columns of the statement's result. By default the statement runs and its
  // result is closed before a row is read; a family that can describe a statement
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
