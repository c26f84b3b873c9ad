// A forward-only result being read: its column descriptions and one current row.
// Implemented per database family; the cursor owns its statement and buffers.
#pragma once

#include "engines/db/field_kind.h"

#include <cstdint>
#include <memory>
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

}  // namespace velmora::db
