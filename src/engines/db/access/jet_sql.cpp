#include "engines/db/access/jet_sql.h"

#include "engines/db/access/jet_functions.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <vector>

namespace velmora::db {

namespace {

enum class Tok { kSpace, kString, kDqString, kBracket, kDate, kNumber, kIdent, kPunct };

struct Token {
  Tok type;
  std::string_view text;
};

bool IsIdentChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t start = i;
    Tok type = Tok::kPunct;
    if (std::isspace(c)) {
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      type = Tok::kSpace;
    } else if (c == '\'' || c == '"') {
      char q = s[i++];
      while (i < s.size()) {
        if (s[i] == q) {
          if (i + 1 < s.size() && s[i + 1] == q) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      type = q == '\'' ? Tok::kString : Tok::kDqString;
    } else if (c == '[') {
      size_t end = s.find(']', i);
      i = end == std::string_view::npos ? s.size() : end + 1;
      type = Tok::kBracket;
    } else if (c == '#') {
      size_t end = s.find('#', i + 1);
      std::string probe;
      if (end != std::string_view::npos && ParseJetDate(s.substr(i + 1, end - i - 1), probe)) {
        i = end + 1;
        type = Tok::kDate;
      } else {
        ++i;
      }
    } else if (std::isdigit(c) ||
               (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
      type = Tok::kNumber;
    } else if (IsIdentChar(c)) {
      while (i < s.size() && IsIdentChar(static_cast<unsigned char>(s[i]))) ++i;
      type = Tok::kIdent;
    } else {
      // Two-character operators stay together so "<>" is never split.
      if (i + 1 < s.size() && ((c == '<' && (s[i + 1] == '>' || s[i + 1] == '=')) ||
                               (c == '>' && s[i + 1] == '=') || (c == '|' && s[i + 1] == '|')))
        i += 2;
      else
        ++i;
    }
    out.push_back({type, s.substr(start, i - start)});
  }
  return out;
}

bool Is(const Token& t, std::string_view word) {
  if (t.type != Tok::kIdent || t.text.size() != word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(t.text[i])) != word[i]) return false;
  return true;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

std::string SingleQuoted(std::string_view body) {
  std::string out = "'";
  for (char ch : body) {
    out += ch;
    if (ch == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

// Body of a quoted literal with its doubled quotes undone.
std::string Unquote(std::string_view lit) {
  std::string out;
  char q = lit.front();
  for (size_t i = 1; i + 1 < lit.size(); ++i) {
    out += lit[i];
    if (lit[i] == q && i + 2 < lit.size() && lit[i + 1] == q) ++i;
  }
  return out;
}

int ParseInt(std::string_view s, size_t& i, int max_digits) {
  int v = 0, n = 0;
  while (i < s.size() && n < max_digits && std::isdigit(static_cast<unsigned char>(s[i]))) {
    v = v * 10 + (s[i] - '0');
    ++i;
    ++n;
  }
  return n == 0 ? -1 : v;
}

}  // namespace

bool ParseJetDate(std::string_view text, std::string& out) {
  std::string_view s = text;
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return false;
  int y = 1899, m = 12, d = 30, hh = 0, mi = 0, ss = 0;
  size_t i = 0;
  bool has_date = false;
  // Date part: y-m-d, y/m/d or m/d/y.
  size_t probe = 0;
  int a = ParseInt(s, probe, 4);
  if (a >= 0 && probe < s.size() && (s[probe] == '-' || s[probe] == '/')) {
    char sep = s[probe];
    size_t first_len = probe;
    ++probe;
    int b = ParseInt(s, probe, 2);
    if (b < 0 || probe >= s.size() || s[probe] != sep) return false;
    ++probe;
    size_t third_start = probe;
    int c = ParseInt(s, probe, 4);
    if (c < 0) return false;
    if (first_len == 4) {
      y = a, m = b, d = c;
    } else {
      m = a, d = b, y = c;
      if (probe - third_start <= 2) y += y < 30 ? 2000 : 1900;
    }
    has_date = true;
    i = probe;
    while (i < s.size() && s[i] == ' ') ++i;
  }
  // Time part: h:n[:s] [AM|PM].
  if (i < s.size()) {
    size_t p = i;
    int h = ParseInt(s, p, 2);
    if (h < 0 || p >= s.size() || s[p] != ':') return false;
    ++p;
    int n = ParseInt(s, p, 2);
    if (n < 0) return false;
    int sec = 0;
    if (p < s.size() && s[p] == ':') {
      ++p;
      sec = ParseInt(s, p, 2);
      if (sec < 0) return false;
    }
    while (p < s.size() && s[p] == ' ') ++p;
    if (p < s.size()) {
      std::string ampm = Lower(s.substr(p));
      if (ampm == "pm" && h < 12)
        h += 12;
      else if (ampm == "am" && h == 12)
        h = 0;
      else if (ampm != "am" && ampm != "pm")
        return false;
    }
    hh = h, mi = n, ss = sec;
  } else if (!has_date) {
    return false;
  }
  if (m < 1 || m > 12 || d < 1 || d > 31 || hh > 23 || mi > 59 || ss > 59) return false;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, hh, mi, ss);
  out = buf;
  return true;
}

namespace {

struct SyntaxError {
  std::string msg;
};

// Words that end an expression or belong to the statement: never a bare column name.
bool IsReserved(const Token& t) {
  static const char* const kWords[] = {
      "SELECT",   "FROM",        "WHERE", "GROUP",   "BY",   "HAVING",  "ORDER", "UNION", "ALL",
      "DISTINCT", "DISTINCTROW", "TOP",   "PERCENT", "AS",   "ON",      "JOIN",  "INNER", "OUTER",
      "AND",      "OR",          "XOR",   "NOT",     "LIKE", "BETWEEN", "IN",    "IS",    "ASC",
      "DESC",     "MOD",         "EQV",   "IMP",     "INTO", "LEFT",    "RIGHT", "NULL",  "EXISTS"};
  for (const char* w : kWords)
    if (Is(t, w)) return true;
  return false;
}

// Recursive descent over the statement's tokens, writing SQLite's dialect. Operators
// with Jet semantics become calls of the registered functions (jet_functions.h); text
// comparisons get the case-folding collation; Jet's True is -1, so every comparison
// and logical operator gives -1, 0 or Null.
class JetParser {
 public:
  explicit JetParser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  std::string Statement() {
    if (At("SELECT") || AtPunct("(")) {
      std::string q = Query(true);
      if (AtPunct(";")) ++i_;
      if (i_ < t_.size()) Fail();
      return q;
    }
    for (const char* w : {"DELETE", "INSERT", "UPDATE", "CREATE", "DROP", "ALTER"})
      if (At(w)) throw SyntaxError{"The statement returns no result set"};
    Fail();
    return {};
  }

 private:
  [[noreturn]] void Fail() const {
    if (i_ >= t_.size()) throw SyntaxError{"Jet SQL syntax error at the end of the statement"};
    throw SyntaxError{"Jet SQL syntax error near '" + std::string(t_[i_].text) + "'"};
  }
  bool At(std::string_view word, size_t ahead = 0) const {
    return i_ + ahead < t_.size() && Is(t_[i_ + ahead], word);
  }
  bool AtPunct(std::string_view p, size_t ahead = 0) const {
    return i_ + ahead < t_.size() && t_[i_ + ahead].type == Tok::kPunct && t_[i_ + ahead].text == p;
  }
  bool Accept(std::string_view word) {
    if (!At(word)) return false;
    ++i_;
    return true;
  }
  bool AcceptPunct(std::string_view p) {
    if (!AtPunct(p)) return false;
    ++i_;
    return true;
  }
  void Expect(std::string_view word) {
    if (!Accept(word)) Fail();
  }
  void ExpectPunct(std::string_view p) {
    if (!AcceptPunct(p)) Fail();
  }

  // ---- statement ----

  struct Core {
    std::string text;  // without ORDER BY and LIMIT
    std::string rest;  // its FROM .. HAVING part
    std::string top;   // TOP's number, or empty
    bool percent = false;
    bool distinct = false;
  };

  // The statement itself (top_level) or a subquery.
  std::string Query(bool top_level = false) {
    DepthGuard guard(*this);
    std::vector<Core> cores{Term()};
    std::vector<std::string> ops;
    while (Accept("UNION")) {
      ops.push_back(Accept("ALL") ? " UNION ALL " : " UNION ");
      cores.push_back(Term());
    }
    std::string order;
    bool ordinal = false;
    if (Accept("ORDER")) {
      Expect("BY");
      order = OrderList(ordinal);
    }
    if (cores.size() == 1) return Limited(cores[0], order, top_level && !ordinal);
    std::string out;
    for (size_t k = 0; k < cores.size(); ++k) {
      if (k) out += ops[k - 1];
      out += cores[k].top.empty() ? cores[k].text : "SELECT * FROM (" + Limited(cores[k], "", false) + ")";
    }
    return order.empty() ? out : out + " ORDER BY " + order;
  }

  // TOP n [PERCENT] as a LIMIT. Jet's TOP does not choose between equal values: rows
  // that tie with the last one by the ORDER BY come too. That count is worked out for
  // the statement itself; a subquery (possibly correlated) keeps the plain LIMIT.
  static std::string Limited(const Core& core, const std::string& order, bool with_ties) {
    const std::string sorted = order.empty() ? core.text : core.text + " ORDER BY " + order;
    if (core.top.empty()) return sorted;
    const std::string count =
        core.percent ? "(SELECT jet_top_percent(COUNT(*), " + core.top + ") FROM (" + core.text + "))"
                     : core.top;
    if (!with_ties || order.empty() || core.distinct) return sorted + " LIMIT " + count;
    return sorted + " LIMIT (SELECT COUNT(*) FROM (SELECT RANK() OVER (ORDER BY " + order + ") AS jet_rank" +
           core.rest + ") WHERE jet_rank <= " + count + ")";
  }

  Core Term() {
    if (AcceptPunct("(")) {
      Core c;
      c.text = "SELECT * FROM (" + Query() + ")";
      ExpectPunct(")");
      return c;
    }
    Expect("SELECT");
    Core core;
    std::string head = "SELECT ";
    bool distinctrow = false;
    if (Accept("DISTINCT"))
      head += "DISTINCT ", core.distinct = true;
    else if (Accept("DISTINCTROW"))
      distinctrow = true;
    else
      Accept("ALL");
    if (Accept("TOP")) {
      if (i_ >= t_.size() || t_[i_].type != Tok::kNumber ||
          t_[i_].text.find_first_not_of("0123456789") != std::string_view::npos)
        Fail();
      core.top = std::string(t_[i_++].text);
      core.percent = Accept("PERCENT");
    }
    std::string list = SelectList();
    std::string rest;
    size_t tables = 0;
    if (Accept("FROM")) rest += " FROM " + FromList(tables);
    if (Accept("WHERE")) rest += " WHERE " + Expr();
    if (Accept("GROUP")) {
      Expect("BY");
      rest += " GROUP BY ";
      do {
        if (rest.back() != ' ') rest += ", ";
        rest += Expr() + " COLLATE " + kCollation;
      } while (AcceptPunct(","));
    }
    if (Accept("HAVING")) rest += " HAVING " + Expr();
    // DISTINCTROW drops rows that repeat whole source rows: over one table it drops
    // nothing; over a join, repeated output rows are dropped.
    if (distinctrow && tables > 1) head += "DISTINCT ", core.distinct = true;
    core.text = head + list + rest;
    core.rest = rest;
    return core;
  }

  std::string SelectList() {
    std::string out;
    do {
      if (!out.empty()) out += ", ";
      if (AcceptPunct("*")) {
        out += "*";
        continue;
      }
      out += Expr();
      if (Accept("AS")) {
        out += " AS " + Name();
      } else if (i_ < t_.size() &&
                 ((t_[i_].type == Tok::kIdent && !IsReserved(t_[i_])) || t_[i_].type == Tok::kBracket)) {
        out += " AS " + Name();
      }
    } while (AcceptPunct(","));
    return out;
  }

  // ordinal: a term is a plain number (SQLite reads it as a column's position).
  std::string OrderList(bool& ordinal) {
    std::string out;
    do {
      if (!out.empty()) out += ", ";
      if (i_ < t_.size() && t_[i_].type == Tok::kNumber) ordinal = true;
      out += Expr() + " COLLATE " + kCollation;
      if (Accept("DESC"))
        out += " DESC";
      else
        Accept("ASC");
    } while (AcceptPunct(","));
    return out;
  }

  // A name: identifier, [bracketed name] or (for aliases) a quoted text.
  std::string Name() {
    if (i_ >= t_.size()) Fail();
    const Token& tok = t_[i_];
    if (tok.type == Tok::kBracket) {
      if (tok.text.size() < 2 || tok.text.back() != ']') Fail();
      ++i_;
      return std::string(tok.text);
    }
    if (tok.type == Tok::kIdent && !IsReserved(tok)) {
      ++i_;
      return "[" + std::string(tok.text) + "]";
    }
    if (tok.type == Tok::kString || tok.type == Tok::kDqString) {
      ++i_;
      const std::string body = Unquote(tok.text);
      if (body.find(']') != std::string::npos) Fail();
      return "[" + body + "]";
    }
    Fail();
  }

  bool AtName() const {
    return i_ < t_.size() &&
           (t_[i_].type == Tok::kBracket || (t_[i_].type == Tok::kIdent && !IsReserved(t_[i_])));
  }

  std::string FromList(size_t& tables) {
    std::string out = FromItem(tables);
    while (AcceptPunct(",")) out += ", " + FromItem(tables);
    return out;
  }

  std::string FromItem(size_t& tables) {
    std::string out = TablePrimary(tables);
    while (true) {
      std::string join;
      if (Accept("INNER")) {
        join = " INNER JOIN ";
      } else if (At("LEFT") && !AtPunct("(", 1)) {
        ++i_;
        Accept("OUTER");
        join = " LEFT JOIN ";
      } else if (At("RIGHT") && !AtPunct("(", 1)) {
        ++i_;
        Accept("OUTER");
        join = " RIGHT JOIN ";
      } else if (At("JOIN")) {
        join = " INNER JOIN ";
      } else {
        break;
      }
      Expect("JOIN");
      out += join + TablePrimary(tables);
      Expect("ON");
      out += " ON " + Expr();
    }
    return out;
  }

  std::string TablePrimary(size_t& tables) {
    DepthGuard guard(*this);
    std::string out;
    if (AcceptPunct("(")) {
      if (SubqueryAhead()) {
        out = "(" + Query() + ")";
        ++tables;
      } else {
        out = "(" + FromItem(tables) + ")";  // Jet's parenthesised joins
      }
      ExpectPunct(")");
    } else {
      out = Name();
      while (AtPunct(".")) {
        ++i_;
        out += "." + Name();
      }
      ++tables;
    }
    if (Accept("AS") || AtName()) out += " AS " + Name();
    return out;
  }

  // Whether the "(" just read opens a subquery ("((SELECT") rather than a join.
  bool SubqueryAhead() const {
    size_t k = i_;
    while (k < t_.size() && t_[k].type == Tok::kPunct && t_[k].text == "(") ++k;
    return k < t_.size() && Is(t_[k], "SELECT");
  }

  // ---- expressions, loosest first ----

  // Each nesting (parentheses, subqueries, Not and signs) takes stack: a statement
  // nested deeper than any real one is refused before it could exhaust the thread's.
  class DepthGuard {
   public:
    explicit DepthGuard(JetParser& p) : p_(p) {
      if (++p_.depth_ > kMaxDepth) throw SyntaxError{"Query is too complex (nested too deeply)"};
    }
    ~DepthGuard() { --p_.depth_; }

   private:
    JetParser& p_;
  };
  static constexpr int kMaxDepth = 200;

  std::string Expr() {
    DepthGuard guard(*this);
    return Imp();
  }

  std::string Imp() {
    std::string l = Eqv();
    while (Accept("IMP")) l = "-((NOT " + l + ") OR " + Eqv() + ")";
    return l;
  }
  std::string Eqv() {
    std::string l = Xor();
    while (Accept("EQV")) l = "-((" + l + " <> 0) = (" + Xor() + " <> 0))";
    return l;
  }
  std::string Xor() {
    std::string l = Or();
    while (Accept("XOR")) l = "-((" + l + " <> 0) <> (" + Or() + " <> 0))";
    return l;
  }
  std::string Or() {
    std::string l = And();
    while (Accept("OR")) l = "-(" + l + " OR " + And() + ")";
    return l;
  }
  std::string And() {
    std::string l = Not();
    while (Accept("AND")) l = "-(" + l + " AND " + Not() + ")";
    return l;
  }
  std::string Not() {
    DepthGuard guard(*this);
    if (Accept("NOT")) return "-(NOT " + Not() + ")";
    return Comparison();
  }

  std::string Comparison() {
    std::string l = Concat();
    while (i_ < t_.size()) {
      const Token& tok = t_[i_];
      if (tok.type == Tok::kPunct && (tok.text == "=" || tok.text == "<>" || tok.text == "<" ||
                                      tok.text == ">" || tok.text == "<=" || tok.text == ">=")) {
        ++i_;
        l = "-(" + l + " " + std::string(tok.text) + " " + Concat() + " COLLATE " + kCollation + ")";
        continue;
      }
      if (Accept("IS")) {
        const bool negated = Accept("NOT");
        Expect("NULL");
        l = "-(" + l + (negated ? " IS NOT NULL)" : " IS NULL)");
        continue;
      }
      const bool negated = At("NOT") && (At("LIKE", 1) || At("BETWEEN", 1) || At("IN", 1));
      if (negated) ++i_;
      if (Accept("LIKE")) {
        const std::string like = "jet_like(" + l + ", " + Concat() + ")";
        l = negated ? "-(NOT " + like + ")" : like;
      } else if (Accept("BETWEEN")) {
        std::string lo = Concat();
        Expect("AND");
        l = "-(" + l + " COLLATE " + kCollation + (negated ? " NOT" : "") + " BETWEEN " + lo + " AND " +
            Concat() + ")";
      } else if (Accept("IN")) {
        ExpectPunct("(");
        std::string list;
        if (At("SELECT")) {
          list = Query();
        } else {
          do {
            if (!list.empty()) list += ", ";
            list += Expr();
          } while (AcceptPunct(","));
        }
        ExpectPunct(")");
        l = "-(" + l + " COLLATE " + kCollation + (negated ? " NOT IN (" : " IN (") + list + "))";
      } else {
        break;
      }
    }
    return l;
  }

  std::string Concat() {
    std::string l = Additive();
    while (AcceptPunct("&")) l = "jet_concat(" + l + ", " + Additive() + ")";
    return l;
  }
  std::string Additive() {
    std::string l = Modulo();
    while (true) {
      if (AcceptPunct("+"))
        l = "jet_add(" + l + ", " + Modulo() + ")";
      else if (AcceptPunct("-"))
        l = "jet_sub(" + l + ", " + Modulo() + ")";
      else
        return l;
    }
  }
  std::string Modulo() {
    std::string l = IntDivision();
    while (Accept("MOD")) l = "jet_mod(" + l + ", " + IntDivision() + ")";
    return l;
  }
  std::string IntDivision() {
    std::string l = Multiplicative();
    while (AcceptPunct("\\")) l = "jet_idiv(" + l + ", " + Multiplicative() + ")";
    return l;
  }
  std::string Multiplicative() {
    std::string l = Unary();
    while (true) {
      if (AcceptPunct("*"))
        l = "jet_mul(" + l + ", " + Unary() + ")";
      else if (AcceptPunct("/"))
        l = "jet_div(" + l + ", " + Unary() + ")";
      else
        return l;
    }
  }
  // Negation binds looser than ^: -2^2 is -4.
  std::string Unary() {
    DepthGuard guard(*this);
    if (AcceptPunct("-")) {
      if (i_ < t_.size() && t_[i_].type == Tok::kNumber && !AtPunct("^", 1)) return "-" + Primary();
      return "jet_neg(" + Unary() + ")";
    }
    if (AcceptPunct("+")) return Unary();
    return Power();
  }
  std::string Power() {
    std::string l = Primary();
    while (AcceptPunct("^")) {
      std::string r = AcceptPunct("-") ? "jet_neg(" + Primary() + ")" : Primary();
      l = "jet_pow(" + l + ", " + r + ")";
    }
    return l;
  }

  std::string Primary() {
    if (i_ >= t_.size()) Fail();
    const Token& tok = t_[i_];
    switch (tok.type) {
      case Tok::kNumber: {
        size_t k = 0;
        bool dot = false;
        for (; k < tok.text.size(); ++k) {
          const char c = tok.text[k];
          if (c == '.' && !dot)
            dot = true;
          else if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        }
        if (k < tok.text.size() && (tok.text[k] == 'e' || tok.text[k] == 'E') && k + 1 < tok.text.size() &&
            tok.text.find_first_not_of("0123456789", k + 1) == std::string_view::npos)
          k = tok.text.size();
        if (k != tok.text.size()) Fail();
        ++i_;
        return std::string(tok.text);
      }
      case Tok::kString:
      case Tok::kDqString: {
        ++i_;
        if (tok.text.size() < 2 || tok.text.back() != tok.text.front()) Fail();
        return SingleQuoted(Unquote(tok.text));
      }
      case Tok::kDate: {
        ++i_;
        std::string iso;
        ParseJetDate(tok.text.substr(1, tok.text.size() - 2), iso);
        return "'" + iso + "'";
      }
      case Tok::kPunct:
        if (AcceptPunct("(")) {
          std::string inner = At("SELECT") ? Query() : Expr();
          ExpectPunct(")");
          return "(" + inner + ")";
        }
        Fail();
      case Tok::kIdent:
        if (Accept("TRUE")) return "-1";
        if (Accept("FALSE")) return "0";
        if (Accept("NULL")) return "NULL";
        if (Accept("EXISTS")) {
          ExpectPunct("(");
          std::string q = Query();
          ExpectPunct(")");
          return "-(EXISTS (" + q + "))";
        }
        if (AtPunct("(", 1) && (!IsReserved(tok) || FindJetFunction(tok.text))) return Call();
        [[fallthrough]];
      case Tok::kBracket: {
        std::string out = Name();
        // Qualified names: table.column, table!column, table.*
        while (AtPunct(".") || AtPunct("!")) {
          ++i_;
          if (AcceptPunct("*")) return out + ".*";
          out += "." + Name();
        }
        return out;
      }
      case Tok::kSpace: break;
    }
    Fail();
  }

  std::vector<std::string> Arguments(bool star_allowed) {
    ExpectPunct("(");
    std::vector<std::string> args;
    if (AcceptPunct(")")) return args;
    if (star_allowed && AcceptPunct("*")) {
      args.push_back("*");
    } else {
      do args.push_back(Expr());
      while (AcceptPunct(","));
    }
    ExpectPunct(")");
    return args;
  }

  std::string Call() {
    const std::string name(t_[i_++].text);
    auto wrong_count = [&] {
      return SyntaxError{"Wrong number of arguments used with function '" + name + "' in query expression."};
    };
    if (Is(t_[i_ - 1], "IIF") || Is(t_[i_ - 1], "SWITCH") || Is(t_[i_ - 1], "CHOOSE")) {
      const bool iif = Is(t_[i_ - 1], "IIF"), choose = Is(t_[i_ - 1], "CHOOSE");
      std::vector<std::string> a = Arguments(false);
      if (iif) {
        if (a.size() != 3) throw wrong_count();
        return "(CASE WHEN " + a[0] + " THEN " + a[1] + " ELSE " + a[2] + " END)";
      }
      if (choose) {
        if (a.size() < 2) throw wrong_count();
        std::string out = "(CASE jet_choose_index(" + a[0] + ")";
        for (size_t k = 1; k < a.size(); ++k) out += " WHEN " + std::to_string(k) + " THEN " + a[k];
        return out + " END)";
      }
      if (a.empty() || a.size() % 2) throw wrong_count();
      std::string out = "(CASE";
      for (size_t k = 0; k < a.size(); k += 2) out += " WHEN " + a[k] + " THEN " + a[k + 1];
      return out + " END)";
    }
    const JetFunction* fn = FindJetFunction(name);
    if (!fn) throw SyntaxError{"Undefined function '" + name + "' in expression."};
    const bool count = Is(t_[i_ - 1], "COUNT");
    std::vector<std::string> a = Arguments(count);
    if (static_cast<int>(a.size()) < fn->min_args || static_cast<int>(a.size()) > fn->max_args)
      throw wrong_count();
    std::string out = std::string(fn->sql_name.text) + "(";
    for (size_t k = 0; k < a.size(); ++k) out += (k ? ", " : "") + a[k];
    return out + ")";
  }

  static constexpr const char* kCollation = kJetCollation;
  std::vector<Token> t_;
  size_t i_ = 0;
  int depth_ = 0;
};

}  // namespace

JetTranslation TranslateJetSql(std::string_view sql) {
  std::vector<Token> solid;
  for (const Token& tok : Tokenize(sql))
    if (tok.type != Tok::kSpace) solid.push_back(tok);
  JetTranslation out;
  try {
    out.sql = JetParser(std::move(solid)).Statement();
  } catch (const SyntaxError& e) {
    out.sql.clear();
    out.error = e.msg;
  }
  return out;
}

std::set<std::string> ReferencedNames(std::string_view sql) {
  std::set<std::string> names;
  for (const Token& tok : Tokenize(sql)) {
    if (tok.type == Tok::kIdent)
      names.insert(Lower(tok.text));
    else if (tok.type == Tok::kBracket && tok.text.size() >= 2 && tok.text.back() == ']')
      names.insert(Lower(tok.text.substr(1, tok.text.size() - 2)));
  }
  return names;
}

}  // namespace velmora::db
