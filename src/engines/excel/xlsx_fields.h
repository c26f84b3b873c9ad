// The text forms of an .xlsx sheet's attributes and values: unsigned numbers, cell
// references ("AB12") and ISO 8601 dates, with the sheet size limits they are checked
// against. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::excel {

constexpr uint32_t kMaxRows = 1048576;
constexpr uint32_t kMaxCols = 16384;

// Blanks around are allowed; nothing else.
bool ParseUint(std::string_view s, uint32_t& v);

// "AB12" -> column 27, row 11 (zero-based). Either part may be missing. False when the
// reference is malformed or outside the sheet size.
bool ParseCellRef(std::string_view ref, uint32_t& col, bool& has_col, uint32_t& row, bool& has_row);

// ISO 8601 date/time of a t="d" cell as a date serial.
std::optional<double> ParseIsoDate(std::string_view s, bool date1904);

}  // namespace velmora::excel
