// The Jet (Access) SQL idioms that pages write, rewritten for SQLite, which runs the
// statement over the tables read from an Access file.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace velmora::db {

// The statement in SQLite's dialect: TOP n becomes LIMIT n, #date# literals become
// 'yyyy-mm-dd hh:nn:ss' texts, "text" literals become 'text', & concatenates (||),
// True/False become -1/0, Mod becomes %, DISTINCTROW becomes DISTINCT, the * and ?
// wildcards of a LIKE pattern become % and _, Left( and Right( call the registered
// Jet functions. [Bracketed names] and IIF are SQLite's own already.
std::string TranslateJetSql(std::string_view sql);

// Every name the statement could use as a table (identifiers and bracketed names),
// folded to lower case (ASCII letters).
std::set<std::string> ReferencedNames(std::string_view sql);

// Reads a Jet date literal body ("2024-02-29", "2/29/2024 1:45 PM", "13:45") into
// "yyyy-mm-dd hh:nn:ss". False when it is not a date.
bool ParseJetDate(std::string_view text, std::string& out);

}  // namespace velmora::db
