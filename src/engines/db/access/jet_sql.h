// The Jet (Access) SQL idioms that pages write, rewritten for SQLite, which runs the
// statement over the tables read from an Access file.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace velmora::db {

// A page's statement in SQLite's dialect, to run on the copy where the Jet functions and
// collation (jet_functions.h) are registered: TOP n [PERCENT] becomes a LIMIT, #date#
// literals 'yyyy-mm-dd hh:nn:ss' texts, operators and functions calls of the registered
// functions, text comparisons, GROUP BY and ORDER BY use the case-folding collation.
struct JetTranslation {
  std::string sql;
  std::string error;  // set when the statement is refused (syntax, unknown function)
};
JetTranslation TranslateJetSql(std::string_view sql);

// Every name the statement could use as a table (identifiers and bracketed names),
// folded to lower case (ASCII letters).
std::set<std::string> ReferencedNames(std::string_view sql);

// Reads a Jet date literal body ("2024-02-29", "2/29/2024 1:45 PM", "13:45") into
// "yyyy-mm-dd hh:nn:ss". False when it is not a date.
bool ParseJetDate(std::string_view text, std::string& out);

}  // namespace velmora::db
