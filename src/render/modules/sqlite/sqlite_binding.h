// The rules Database and Statement methods share: splitting arguments into parameters
// and callbacks, binding page values to SQL parameters, and turning result rows into
// arrays. Everything runs inside a native call, so the page values stay alive on the
// engine's stack for as long as these helpers use them.
#pragma once

#include <JavaScriptCore/JavaScript.h>
#include <sqlite3.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render/jsc/js_string.h"
#include "render/modules/sqlite/sqlite_records.h"

namespace velmora::render {

// Parameters and callbacks found in a method's arguments.
struct ParsedArguments {
  std::span<const JSValueRef> list;    // positional values given one by one
  std::span<const JSType> list_types;  // their types
  JSObjectRef array = nullptr;         // positional values given as an array
  size_t array_length = 0;
  JSObjectRef named = nullptr;  // the named-parameter object
  JSObjectRef callback = nullptr;
  JSObjectRef complete = nullptr;

  bool HasParameters() const { return named || !list.empty() || array_length > 0; }
};

// Room for the types of a call's arguments, on the stack for the usual few.
class TypeBuffer {
 public:
  std::span<JSType> For(size_t n) {
    if (n <= small_.size()) return std::span<JSType>(small_.data(), n);
    big_.resize(n);
    return big_;
  }

 private:
  std::array<JSType, 16> small_{};
  std::vector<JSType> big_;
};

// Parses args[first..] (1 after an SQL text, 0 for Statement methods): a function is the
// callback; an array or another object gives the parameters and the callback may follow;
// otherwise values up to the first function are the positional list. With
// with_complete, the function right after the callback is complete. types must hold
// args.size() entries; it is filled here and backs list_types.
ParsedArguments ParseParameterArguments(JSContextRef ctx, std::span<const JSValueRef> args, size_t first,
                                        bool with_complete, std::span<JSType> types);

// Binds the parsed parameters to stmt; the error text on failure (the first failure stops
// binding): "binding param(i) data type error" or SQLite's message. texts keeps the
// texts bound by reference (index i-1 for parameter i).
std::optional<std::string> BindParameters(JSContextRef ctx, sqlite3_stmt* stmt, const ParsedArguments& params,
                                          BoundTextList& texts);

// A number to parameter i: an exact 32-bit integer as int, a whole number from 2^31 to
// 2^32-1 as a 64-bit integer, anything else (-0 too) as a double. SQLite's result code.
int BindNumber(sqlite3_stmt* stmt, int i, double d);
// Code units to parameter i, bound by reference and kept in texts[i-1]: as UTF-8 when
// they are valid UTF-16, else as they are through SQLite's UTF-16 interface (owner, the
// string the units belong to, is then kept alive). SQLite's result code.
int BindText(sqlite3_stmt* stmt, int i, const JSChar* chars, size_t length, const jsc::JsString& owner,
             BoundTextList& texts);
// The error text of a value that cannot be bound to parameter i.
inline std::string DataTypeErrorText(int i) {
  return "binding param(" + std::to_string(i) + ") data type error";
}

// The current row as an array in column order, by storage class; rows never carry names.
JSValueRef RowToArray(JSContextRef ctx, sqlite3_stmt* stmt);

// Steps a statement; a text without SQL (null statement) is done at once.
inline int StepStatement(sqlite3_stmt* stmt) { return stmt ? sqlite3_step(stmt) : SQLITE_DONE; }

// Steps a statement once, as get does: with want_row, row is the current row as an
// array when there is one; it is null when the statement is done. The step's code.
int StepForRow(JSContextRef ctx, sqlite3_stmt* stmt, bool want_row, JSValueRef& row);

// Steps a statement to its end. With want_rows, every row goes straight into a new
// array (where the collector sees it), given back in rows once every row was read. The
// last step's code: SQLITE_DONE when every row was read.
int StepAllRows(JSContextRef ctx, sqlite3_stmt* stmt, bool want_rows, JSValueRef& rows);

}  // namespace velmora::render
