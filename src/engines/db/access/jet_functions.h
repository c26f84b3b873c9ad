// The functions of a page's Jet SQL, registered on the SQLite copy of an Access file.
// The translation (jet_sql) calls only what this table lists, under its SQLite name, so
// a function Jet does not have - SQLite's own included - never runs.
#pragma once

#include <sqlite3.h>

#include <string_view>

namespace velmora::db {

// A function's SQLite name, held in its table row.
struct JetSqlName {
  char text[24] = {};
};

struct JetFunction {
  const char* jet_name;  // as Jet spells it
  int min_args;
  int max_args;
  JetSqlName sql_name;  // what the translation calls
  bool aggregate;
};

// Case-insensitive; a trailing "$" (Left$, Mid$, ...) names the same function. Null
// for a function Jet does not know.
const JetFunction* FindJetFunction(std::string_view name);

// The collation of every text column of the copy and of every text comparison: by the
// simple case folding of its letters (case_fold.h).
constexpr const char* kJetCollation = "JETTEXT";
void RegisterJetCollation(sqlite3* db);

// The functions and operators the translation calls (jet_add, jet_like, jet_format, ...).
void RegisterJetFunctions(sqlite3* db);

}  // namespace velmora::db
