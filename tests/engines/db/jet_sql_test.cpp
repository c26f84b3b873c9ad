// Jet SQL on the SQLite copy of an Access file: operators, functions, case folding and
// statement forms, each checked by running it through the engine as a page would.
#include <gtest/gtest.h>

#include <string>

#include "engines/db/access/case_fold.h"
#include "engines/db/access/jet_format.h"
#include "engines/db/access/jet_sql.h"
#include "engines/db/access/jet_values.h"
#include "engines/db/db_session.h"
#include "support/db_test_support.h"

namespace velmora::db {
namespace {

using testing::AccessDescription;
using testing::AccessFixture;
using testing::OkOr;
using testing::TextOr;

struct Outcome {
  std::string rows;
  std::string msg;
};

Outcome RunJet(const std::string& sql) {
  static const std::string kDesc = AccessDescription(AccessFixture("typed_jet4.mdb"));
  DbSession base;
  Outcome o;
  if (OkOr(base.SetConfig(kDesc), o.msg)) o.rows = TextOr(base.All(sql), o.msg);
  return o;
}

struct ValueCase {
  const char* expr;
  const char* value;  // the JSON of the one value, or the start of the error message after "!"
};

void CheckValues(const ValueCase* begin, const ValueCase* end) {
  for (const ValueCase* c = begin; c != end; ++c) {
    const Outcome o = RunJet(std::string("SELECT ") + c->expr);
    if (c->value[0] == '!') {
      EXPECT_EQ(o.rows, "") << c->expr;
      EXPECT_EQ(o.msg.rfind(c->value + 1, 0), 0u) << c->expr << " -> " << o.msg;
    } else {
      EXPECT_EQ(o.msg, "") << c->expr;
      EXPECT_EQ(o.rows, "[[" + std::string(c->value) + "]]") << c->expr;
    }
  }
}

TEST(JetOperators, NullsTypesAndPrecedence) {
  static const ValueCase kCases[] = {
      // & takes a Null side as empty text; + concatenates texts and propagates Null.
      {"'a' & Null", R"("a")"},
      {"Null & 'b'", R"("b")"},
      {"IsNull(Null & Null)", "-1"},
      {"1 & 2", R"("12")"},
      {"1.5 & 'x'", R"("1.5x")"},
      {"'a' + 'b'", R"("ab")"},
      {"IsNull('a' + Null)", "-1"},
      {"'1' + 2", "3"},
      {"'a' + 1", "!Type mismatch"},
      {"1 + 2 & 3", R"("33")"},
      {"2 * 3 + 4", "10"},
      {"'3' * '4'", "12"},
      {"'x' * 2", "!Type mismatch"},
      {"10 / 4", "2.5"},
      {"1 / 0", "!Division by zero"},
      {"7 \\ 2", "3"},
      {"-7 \\ 2", "-3"},
      {"7.5 \\ 2", "4"},
      {"7 Mod 3", "1"},
      {"-7 Mod 3", "-1"},
      {"5.5 Mod 2", "0"},
      {"5 Mod 0", "!Division by zero"},
      {"2 ^ 10", "1024"},
      {"-2 ^ 2", "-4"},
      {"2 ^ -1", "0.5"},
      {"#2024-02-28# + 1", R"("2024-02-29 00:00:00")"},
      {"#2024-03-01# - #2024-02-28#", "2"},
      // Comparisons and logic give Jet's True (-1) and False (0).
      {"1 < 2", "-1"},
      {"5 Between 1 And 10", "-1"},
      {"5 Not Between 1 And 4", "-1"},
      {"'b' In ('A', 'B')", "-1"},
      {"'c' Not In ('A', 'B')", "-1"},
      {"Not (1 = 2)", "-1"},
      {"True And False", "0"},
      {"True Or Null", "-1"},
      {"Null Is Null", "-1"},
      {"1 Is Not Null", "-1"},
      {"IsNull(Null = Null)", "-1"},
      // Quoted texts keep what looks like syntax.
      {"'TOP 5 & True' & \"x'y\"", R"("TOP 5 & Truex'y")"},
      {"'#1/1/2000#'", R"("#1\/1\/2000#")"},
      {"#12/31/2023#", R"("2023-12-31 00:00:00")"},
      {"#2024-01-05 13:45#", R"("2024-01-05 13:45:00")"},
      {"#2/29/2024 1:45 PM#", R"("2024-02-29 13:45:00")"},
  };
  CheckValues(std::begin(kCases), std::end(kCases));
}

TEST(JetOperators, Like) {
  static const ValueCase kCases[] = {
      {"'Paris' Like 'p*'", "-1"},
      {"'Paris' Like 'p'", "0"},
      {"'abc' Like 'a?c'", "-1"},
      {"'a1' Like 'a#'", "-1"},
      {"'ab' Like 'a#'", "0"},
      {"'B' Like '[a-c]'", "-1"},
      {"'B' Like '[!a-c]'", "0"},
      {"'x' Like '[!a-c]'", "-1"},
      {"'a*' Like 'a[*]'", "-1"},
      {"'ab' Like 'a[*]'", "0"},
      {"'ΠΛΉΘΟΣ' Like 'πλήθ*'", "-1"},
      {"'Côte' Like 'CO*'", "0"},
      {"'中文测试' Like '*文*'", "-1"},
      {"'50' Like '5_'", "-1"},
      {"IsNull(Null Like 'a')", "-1"},
      {"'a' Not Like 'b*'", "-1"},
      {"'a' Like '[a'", "!Invalid pattern string"},
  };
  CheckValues(std::begin(kCases), std::end(kCases));
}

TEST(JetFunctions, Conversions) {
  static const ValueCase kCases[] = {
      {"IIf(Null, 'y', 'n')", R"("n")"},
      {"IIf(1 = 1, 'y', 1 / 0)", R"("y")"},
      {"Nz(Null, 5)", "5"},
      {"Nz(Null)", R"("")"},
      {"Nz('a', 5)", R"("a")"},
      {"Switch(1 = 2, 'a', 2 = 2, 'b')", R"("b")"},
      {"IsNull(Switch(1 = 2, 'a'))", "-1"},
      {"Choose(2, 'a', 'b', 'c')", R"("b")"},
      {"IsNull(Choose(4, 'a', 'b'))", "-1"},
      {"Val('  12 34abc')", "1234"},
      {"Val('-1.5e2x')", "-150"},
      {"Val('abc')", "0"},
      {"Val('&H1F')", "31"},
      {"Str(12)", R"(" 12")"},
      {"Str(-12)", R"("-12")"},
      {"CStr(1.5)", R"("1.5")"},
      {"CStr(0.1 + 0.2)", R"("0.3")"},
      {"CStr(1e20)", R"("1E+20")"},
      {"CInt(2.5)", "2"},
      {"CInt(3.5)", "4"},
      {"CInt(-2.5)", "-2"},
      {"CInt('12')", "12"},
      {"CInt(32767.4)", "32767"},
      {"CInt(32768)", "!Overflow"},
      {"CLng(2147483648)", "!Overflow"},
      {"CLng(1e300)", "!Overflow"},
      {"CInt('abc')", "!Type mismatch"},
      {"CDbl('1.5')", "1.5"},
      {"CCur(1.23456)", "1.2346"},
      {"CCur(1.00005)", "1"},
      {"CBool(5)", "-1"},
      {"CBool('False')", "0"},
      {"CBool('x')", "!Type mismatch"},
      {"CDate('2024/2/9')", R"("2024-02-09 00:00:00")"},
      {"CDate('2024年2月9日')", R"("2024-02-09 00:00:00")"},
      {"CDate('2024-02-09 13:45:01')", R"("2024-02-09 13:45:01")"},
      {"CDate('2024/2/30')", "!Type mismatch"},
      {"DateValue('2024/2/9 13:45')", R"("2024-02-09 00:00:00")"},
      {"Int(-2.5)", "-3"},
      {"Fix(-2.5)", "-2"},
      {"Int(7)", "7"},
      {"Abs(-3)", "3"},
      {"Sgn(-0.5)", "-1"},
      {"Sgn(0)", "0"},
      {"Round(2.5)", "2"},
      {"Round(3.5)", "4"},
      {"Round(-2.5)", "-2"},
      {"Round(0.125, 2)", "0.12"},
      {"Round(1.2345, 3)", "1.234"},
      {"Round(1.2355, 3)", "1.236"},
      {"IsNull(Round(Null))", "-1"},
      {"IsNumeric('1.5')", "-1"},
      {"IsNumeric(' -1,234.5 ')", "-1"},
      {"IsNumeric('abc')", "0"},
      {"IsNumeric('')", "0"},
      {"IsNumeric(Null)", "0"},
      {"IsDate('2024/2/29')", "-1"},
      {"IsDate('2023/2/29')", "0"},
      {"IsDate(5)", "0"},
      {"IsNull('')", "0"},
  };
  CheckValues(std::begin(kCases), std::end(kCases));
}

TEST(JetFunctions, Text) {
  static const ValueCase kCases[] = {
      {"Len('中文')", "2"},
      {"Len(12345)", "5"},
      {"IsNull(Len(Null))", "-1"},
      {"Left('abcdef', 2)", R"("ab")"},
      {"Left$('abc', 9)", R"("abc")"},
      {"Right('abcdef', 2)", R"("ef")"},
      {"Mid('abcdef', 2, 3)", R"("bcd")"},
      {"Mid('abcdef', 4)", R"("def")"},
      {"Mid('abc', 5)", R"("")"},
      {"Mid('中文测试', 2, 2)", R"("\u6587\u6d4b")"},
      {"Left('abc', -1)", "!Invalid procedure call or argument"},
      {"Mid('abc', 0)", "!Invalid procedure call or argument"},
      {"IsNull(Left(Null, 1))", "-1"},
      {"InStr('abcABC', 'C')", "3"},
      {"InStr(4, 'abcABC', 'c')", "6"},
      {"InStr(1, 'abcABC', 'C', 0)", "6"},
      {"InStr('abc', '')", "1"},
      {"InStr('', 'a')", "0"},
      {"InStr('abc', 'x')", "0"},
      {"IsNull(InStr(Null, 'a'))", "-1"},
      {"InStrRev('abcabc', 'b')", "5"},
      {"InStrRev('abcabc', 'b', 4)", "2"},
      {"Replace('a-b-c', '-', '+')", R"("a+b+c")"},
      {"Replace('abcabc', 'b', 'x', 3)", R"("caxc")"},
      {"Replace('aaa', 'a', 'b', 1, 2)", R"("bba")"},
      {"Trim('  a b  ')", R"("a b")"},
      {"LTrim('  a  ')", R"("a  ")"},
      {"RTrim('  a  ')", R"("  a")"},
      {"UCase('côte straße πλήθος ｘ 中')",
       R"("C\u00d4TE STRA\u00dfE \u03a0\u039b\u0389\u0398\u039f\u03a3 \uff38 \u4e2d")"},
      {"LCase('CÔTE ΠΛΉΘΟΣ ПРИВЕТ')",
       R"("c\u00f4te \u03c0\u03bb\u03ae\u03b8\u03bf\u03c3 \u043f\u0440\u0438\u0432\u0435\u0442")"},
      {"StrComp('abc', 'ABC')", "0"},
      {"StrComp('a', 'B')", "-1"},
      {"StrComp('abc', 'ABC', 0)", "1"},
      {"IsNull(StrComp(Null, 'a'))", "-1"},
      {"Space(3) & '|'", R"("   |")"},
      {"String(3, 'ab')", R"("aaa")"},
      {"String(2, 65)", R"("AA")"},
      {"Asc('A')", "65"},
      {"Asc('中')", "-10544"},
      {"Asc('')", "!Invalid procedure call or argument"},
      {"Chr(65)", R"("A")"},
      {"Chr(-10544)", R"("\u4e2d")"},
      {"AscW('中')", "20013"},
      {"ChrW(20013)", R"("\u4e2d")"},
  };
  CheckValues(std::begin(kCases), std::end(kCases));
}

TEST(JetFunctions, DatesAndFormat) {
  static const ValueCase kCases[] = {
      {"Year(#2024-02-29 13:45:01#)", "2024"},
      {"Month(#2024-02-29 13:45:01#)", "2"},
      {"Day(#2024-02-29 13:45:01#)", "29"},
      {"Hour(#2024-02-29 13:45:01#)", "13"},
      {"Minute(#2024-02-29 13:45:01#)", "45"},
      {"Second(#2024-02-29 13:45:01#)", "1"},
      {"Year('2024/3/1')", "2024"},
      {"Year(45351)", "2024"},
      {"IsNull(Year(Null))", "-1"},
      {"Weekday(#2024-02-29#)", "5"},
      {"Weekday(#2024-02-29#, 2)", "4"},
      {"DateSerial(2024, 13, 1)", R"("2025-01-01 00:00:00")"},
      {"DateSerial(2024, 3, 0)", R"("2024-02-29 00:00:00")"},
      {"DateSerial(24, 1, 1)", R"("2024-01-01 00:00:00")"},
      {"TimeSerial(13, 45, 1)", R"("1899-12-30 13:45:01")"},
      {"DateAdd('m', 1, #2024-01-31#)", R"("2024-02-29 00:00:00")"},
      {"DateAdd('yyyy', 1, #2024-02-29#)", R"("2025-02-28 00:00:00")"},
      {"DateAdd('d', -1, #2024-03-01#)", R"("2024-02-29 00:00:00")"},
      {"DateAdd('h', 25, #2024-02-28 23:00#)", R"("2024-03-01 00:00:00")"},
      {"DateAdd('x', 1, #2024-01-01#)", "!Invalid procedure call or argument"},
      {"DateDiff('d', #2024-02-28#, #2024-03-01#)", "2"},
      {"DateDiff('m', #2024-01-31#, #2024-02-01#)", "1"},
      {"DateDiff('yyyy', #2023-12-31#, #2024-01-01#)", "1"},
      {"DateDiff('h', #2024-01-01 01:59#, #2024-01-01 02:00#)", "1"},
      {"DateDiff('d', #2024-03-01#, #2024-02-28#)", "-2"},
      {"DatePart('q', #2024-05-01#)", "2"},
      {"DatePart('y', #2024-03-01#)", "61"},
      {"DatePart('ww', #2024-01-07#)", "2"},
      {"DatePart('w', #2024-02-29#)", "5"},
      {"Year(Date()) >= 2024 And Hour(Date()) = 0", "-1"},
      {"Year(Time())", "1899"},
      {"Len(Now())", "19"},
      // Format: dates with the regional defaults of a Chinese (PRC) Windows.
      {"Format(#2024-02-09 05:04:03#, 'yyyy-mm-dd hh:nn:ss')", R"("2024-02-09 05:04:03")"},
      {"Format(#2024-02-09 05:04:03#, 'yy/m/d h:n:s')", R"("24\/2\/9 5:4:3")"},
      {"Format(#2024-02-09#, 'yyyymm')", R"("202402")"},
      {"Format(#2024-02-09#, 'yyyy-mm-dd')", R"("2024-02-09")"},
      {"Format(#2024-02-09 05:04:03#, 'Short Date')", R"("2024\/2\/9")"},
      {"Format(#2024-02-09 05:04:03#, 'Long Date')", R"("2024\u5e742\u67089\u65e5")"},
      {"Format(#2024-02-09 05:04:03#, 'General Date')", R"("2024\/2\/9 5:04:03")"},
      {"Format(#2024-02-09#, 'General Date')", R"("2024\/2\/9")"},
      {"Format(#2024-02-09 17:04:03#, 'hh:nn AM/PM')", R"("05:04 PM")"},
      {"Format('2024/2/9', 'yyyy-mm-dd')", R"("2024-02-09")"},
      {"Format(45331, 'yyyy-mm-dd')", R"("2024-02-09")"},
      {"Format(#2024-02-09#)", R"("2024\/2\/9")"},
      // Format: numbers (halves away from zero, unlike Round).
      {"Format(1234.5, '0')", R"("1235")"},
      {"Format(1234.5678, '0.00')", R"("1234.57")"},
      {"Format(1234.5678, '#,##0.00')", R"("1,234.57")"},
      {"Format(-1234.5, '#,##0.00')", R"("-1,234.50")"},
      {"Format(1234567.891, '#,##0')", R"("1,234,568")"},
      {"Format(0.5, '0.00')", R"("0.50")"},
      {"Format(1234.5678, 'Fixed')", R"("1234.57")"},
      {"Format(1234.5678, 'Standard')", R"("1,234.57")"},
      {"Format(0.125, 'Percent')", R"("12.50%")"},
      {"Format(1234.5678, 'General Number')", R"("1234.5678")"},
      {"Format(-5, '0;(0)')", R"x("(5)")x"},
      {"Format(0, '0;(0);\"zero\"')", R"("zero")"},
      {"Format(5, '#.##')", R"("5.")"},
      {"Format(0.5, '#.00')", R"(".50")"},
      {"Format('12.5', '0.00')", R"("12.50")"},
      {"Format('abc', '0.00')", R"("abc")"},
      {"Format(12)", R"("12")"},
      {"IsNull(Format(Null, '0'))", "-1"},
  };
  CheckValues(std::begin(kCases), std::end(kCases));
}

TEST(JetFunctions, UnknownFunctionsFailNamingThem) {
  struct Case {
    std::string sql;
    const char* msg;
  } cases[] = {
      {"SELECT Foo(1)", "Undefined function 'Foo' in expression."},
      {"SELECT typeof(1)", "Undefined function 'typeof' in expression."},
      {"SELECT lower('A')", "Undefined function 'lower' in expression."},
      {"SELECT substr('abc', 1)", "Undefined function 'substr' in expression."},
      {"SELECT coalesce(Null, 1)", "Undefined function 'coalesce' in expression."},
      {"SELECT load_extension('x')", "Undefined function 'load_extension' in expression."},
      {"SELECT CAST(1 AS TEXT)", "Undefined function 'CAST' in expression."},
      {"SELECT Name FROM People WHERE julianday(Born) > 0", "Undefined function 'julianday' in expression."},
      {"SELECT Left('abc')", "Wrong number of arguments used with function 'Left' in query expression."},
      {"SELECT IIf(1, 2)", "Wrong number of arguments used with function 'IIf' in query expression."},
      {"SELECT 1 || 2", "Jet SQL syntax error near '||'"},
      {"SELECT Name FROM People WHERE", "Jet SQL syntax error at the end of the statement"},
      {"SELECT " + std::string(100000, '(') + "1" + std::string(100000, ')'),
       "Query is too complex (nested too deeply)"},
      {"SELECT " + std::string(100000, '-') + "1", "Query is too complex (nested too deeply)"},
  };
  for (const auto& c : cases) {
    const Outcome o = RunJet(c.sql);
    EXPECT_EQ(o.rows, "") << c.sql;
    EXPECT_EQ(o.msg, c.msg) << c.sql;
  }
}

TEST(JetCaseFolding, ComparisonsLikeOrderAndGroup) {
  struct Pair {
    const char* a;
    const char* b;
    bool equal;
  } pairs[] = {
      {"ΠΛΉΘΟΣ", "Πλήθος", true},  // final and plain sigma fold alike
      {"CÔTE", "côte", true},
      {"côte", "cote", false},  // accents count
      {"ПРИВЕТ", "привет", true},
      {"ＡＢＣ", "ａｂｃ", true},    // full-width letters have case
      {"ＡＢＣ", "ABC", false},      // width counts
      {"STRASSE", "straße", false},  // simple folding: one letter to one letter
      {"ẞ", "ß", true},
      {"K", "k", true},  // Kelvin sign
      {"中文", "中文", true},
      {"中文", "中交", false},
  };
  for (const auto& p : pairs) {
    EXPECT_EQ(CompareFolded(p.a, p.b) == 0, p.equal) << p.a << " / " << p.b;
    const Outcome o = RunJet(std::string("SELECT '") + p.a + "' = '" + p.b + "'");
    EXPECT_EQ(o.rows, p.equal ? "[[-1]]" : "[[0]]") << p.a << " / " << p.b << " " << o.msg;
  }
  const std::string words =
      "(SELECT 'Πλήθος' AS w FROM People WHERE ID = 1 UNION ALL SELECT 'côte' FROM People WHERE ID = 1"
      " UNION ALL SELECT 'Beta' FROM People WHERE ID = 1 UNION ALL SELECT 'alpha' FROM People WHERE ID = 1"
      " UNION ALL SELECT 'CÔTE' FROM People WHERE ID = 1 UNION ALL SELECT 'Delta' FROM People WHERE ID = 1)";
  struct Case {
    std::string sql;
    const char* rows;
  } cases[] = {
      {"SELECT w FROM " + words + " WHERE w = 'ΠΛΉΘΟΣ'", R"([["\u03a0\u03bb\u03ae\u03b8\u03bf\u03c2"]])"},
      {"SELECT Count(*) FROM " + words + " WHERE w = 'côte'", "[[2]]"},
      {"SELECT Count(*) FROM " + words + " WHERE w < 'C'", "[[2]]"},
      {"SELECT Count(*) FROM " + words + " WHERE w Like 'CÔ*'", "[[2]]"},
      {"SELECT w FROM " + words + " WHERE w <> 'côte' ORDER BY w",
       R"([["alpha"],["Beta"],["Delta"],["\u03a0\u03bb\u03ae\u03b8\u03bf\u03c2"]])"},
      {"SELECT Count(*) FROM " + words + " GROUP BY w ORDER BY Count(*) DESC, Min(w)",
       "[[2],[1],[1],[1],[1]]"},
      {"SELECT UCase(w) FROM " + words + " WHERE w Like 'π*'",
       R"([["\u03a0\u039b\u0389\u0398\u039f\u03a3"]])"},
      // Text columns of the copy compare the same way.
      {"SELECT Count(*) FROM People WHERE City = 'BERLIN'", "[[4]]"},
      {"SELECT Count(*) FROM People WHERE UCase(City) = 'berlin'", "[[4]]"},
      // A pattern that changes from row to row.
      {"SELECT Count(*) FROM People WHERE Name Like LCase(Left(Name, 1)) & '*'", "[[20]]"},
  };
  for (const auto& c : cases) {
    const Outcome o = RunJet(c.sql);
    EXPECT_EQ(o.msg, "") << c.sql;
    EXPECT_EQ(o.rows, c.rows) << c.sql;
  }
}

TEST(JetStatements, FormsPagesWrite) {
  struct Case {
    const char* sql;
    const char* rows;
  } cases[] = {
      {"SELECT TOP 2 ID FROM People ORDER BY ID", "[[1],[2]]"},
      {"SELECT TOP 25 PERCENT ID FROM People ORDER BY ID DESC", "[[20],[19],[18],[17],[16]]"},
      // TOP keeps the rows that tie with the last one.
      {"SELECT TOP 1 City FROM People WHERE City IN ('Lima', 'Paris') ORDER BY City",
       R"([["Lima"],["Lima"],["Lima"],["Lima"]])"},
      // Over one table DISTINCTROW drops no row.
      {"SELECT DISTINCTROW City FROM People WHERE City = 'Berlin'",
       R"([["Berlin"],["Berlin"],["Berlin"],["Berlin"]])"},
      {"SELECT DISTINCT City FROM People WHERE City = 'Berlin'", R"([["Berlin"]])"},
      {"SELECT ID FROM People WHERE ID < 3 UNION SELECT ID FROM People WHERE ID < 2 ORDER BY ID DESC",
       "[[2],[1]]"},
      {"SELECT ID FROM People WHERE ID < 3 UNION ALL SELECT ID FROM People WHERE ID < 2 ORDER BY ID",
       "[[1],[1],[2]]"},
      {"SELECT ID FROM People WHERE ID IN (SELECT TOP 2 ID FROM People ORDER BY ID DESC) ORDER BY ID",
       "[[19],[20]]"},
      {"SELECT ID FROM People AS p WHERE EXISTS (SELECT * FROM Typed AS t WHERE t.ID = p.ID) AND ID < 3 "
       "ORDER BY ID",
       "[[1],[2]]"},
      {"SELECT (SELECT Count(*) FROM Typed) - 1", "[[4]]"},
      {"SELECT p.ID, t.ID, d.ID FROM (People AS p INNER JOIN Typed AS t ON p.ID = t.ID) "
       "INNER JOIN Dates AS d ON d.ID = t.ID WHERE p.ID = 2",
       "[[2,2,2]]"},
      {"SELECT p.ID FROM ((People p INNER JOIN Typed t ON p.ID = t.ID) LEFT JOIN Dates d ON d.ID = p.ID) "
       "WHERE p.ID = 1",
       "[[1]]"},
      {"SELECT City, Count(*) AS N FROM People GROUP BY City HAVING Count(*) > 3 ORDER BY City",
       R"([["Berlin",4],["Lima",4],["\u5317\u4eac",4]])"},
      {"SELECT First(Name), Last(Name) FROM People", R"([["Anna","Tao"]])"},
      {"SELECT StDev(ID), StDevP(ID), Var(ID), VarP(ID) FROM People WHERE ID <= 4",
       "[[1.29099444873581,1.11803398874989,1.66666666666667,1.25]]"},
      {"SELECT Sum(ID), Avg(ID), Min(Name), Max(Name) FROM People WHERE ID <= 4",
       R"([[10,2.5,"Anna","Dora"]])"},
      {"SELECT Name & ' (' & City & ')' FROM People WHERE City IS NULL ORDER BY Name",
       R"x([["Georg ()"],["Nils ()"]])x"},
  };
  for (const auto& c : cases) {
    const Outcome o = RunJet(c.sql);
    EXPECT_EQ(o.msg, "") << c.sql;
    EXPECT_EQ(o.rows, c.rows) << c.sql;
  }
}

// The forms a copied table stores its dates, replication IDs and Jet 4 text in.
TEST(JetStoredValues, DatesGuidsAndJet4Text) {
  const struct {
    double serial;
    const char* text;
  } dates[] = {
      {0, "1899-12-30 00:00:00"},
      {-1.5, "1899-12-29 12:00:00"},            // before the epoch the fraction still counts forward
      {45000.99999999, "2023-03-16 00:00:00"},  // a second's rounding carries into the next day
      {2958465.5, "9999-12-31 12:00:00"},
      {2958466, "10000-01-01 00:00:00"},  // the range's edge is written as it falls
      {2958467, "2958467"},               // outside Jet's range: the number
      {-700000.25, "-700000.25"},
  };
  for (const auto& d : dates) EXPECT_EQ(JetDateText(d.serial), d.text) << d.serial;

  const unsigned char guid[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                                  0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(GuidText(guid), "{12345678-9ABC-DEF0-0123-456789ABCDEF}");

  // Compressed text: one-byte runs and UTF-16LE runs, a 00 byte switching between them;
  // a unit cut short at the end is dropped.
  const unsigned char compressed[] = {0xFF, 0xFE, 'A', 'b', 0x00, 0x17, 0x53, 0x00, 'c', 0x00, 0x3D};
  EXPECT_EQ(Jet4Text(compressed, sizeof compressed), std::u16string(u"Ab\u5317c"));
  const unsigned char wide[] = {0x3D, 0xD8, 0x00, 0xDE,
                                'x',  0x00, 'y'};  // a surrogate pair, "x", half a unit
  EXPECT_EQ(Jet4Text(wide, sizeof wide), std::u16string(u"\U0001F600x"));
}

}  // namespace
}  // namespace velmora::db
