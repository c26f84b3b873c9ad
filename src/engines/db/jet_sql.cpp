#include "engines/db/jet_sql.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <vector>

namespace velmora::db {

namespace {

enum class Tok { Space, String, DqString, Bracket, Date, Number, Ident, Punct };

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
    Tok type = Tok::Punct;
    if (std::isspace(c)) {
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      type = Tok::Space;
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
      type = q == '\'' ? Tok::String : Tok::DqString;
    } else if (c == '[') {
      size_t end = s.find(']', i);
      i = end == std::string_view::npos ? s.size() : end + 1;
      type = Tok::Bracket;
    } else if (c == '#') {
      size_t end = s.find('#', i + 1);
      std::string probe;
      if (end != std::string_view::npos && ParseJetDate(s.substr(i + 1, end - i - 1), probe)) {
        i = end + 1;
        type = Tok::Date;
      } else {
        ++i;
      }
    } else if (std::isdigit(c) || (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
      type = Tok::Number;
    } else if (IsIdentChar(c)) {
      while (i < s.size() && IsIdentChar(static_cast<unsigned char>(s[i]))) ++i;
      type = Tok::Ident;
    } else {
      // Two-character operators stay together so "<>" is never split.
      if (i + 1 < s.size() && ((c == '<' && (s[i + 1] == '>' || s[i + 1] == '=')) || (c == '>' && s[i + 1] == '=') ||
                               (c == '|' && s[i + 1] == '|')))
        i += 2;
      else
        ++i;
    }
    out.push_back({type, s.substr(start, i - start)});
  }
  return out;
}

bool Is(const Token& t, std::string_view word) {
  if (t.type != Tok::Ident || t.text.size() != word.size()) return false;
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

size_t NextSolid(const std::vector<Token>& t, size_t i) {
  while (i < t.size() && t[i].type == Tok::Space) ++i;
  return i;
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
      if (ampm == "pm" && h < 12) h += 12;
      else if (ampm == "am" && h == 12) h = 0;
      else if (ampm != "am" && ampm != "pm") return false;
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

std::string TranslateJetSql(std::string_view sql) {
  std::vector<Token> t = Tokenize(sql);
  std::string out;
  out.reserve(sql.size() + 16);
  int depth = 0;
  std::map<int, std::string> limits;  // select scope depth -> pending LIMIT
  bool like_pattern = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const Token& tok = t[i];
    switch (tok.type) {
      case Tok::Space:
      case Tok::Number:
      case Tok::Bracket: out += tok.text; continue;
      case Tok::String:
      case Tok::DqString: {
        std::string body = Unquote(tok.text);
        if (like_pattern && body.find('%') == std::string::npos && body.find('_') == std::string::npos) {
          for (char& ch : body) {
            if (ch == '*') ch = '%';
            else if (ch == '?') ch = '_';
          }
        }
        like_pattern = false;
        out += tok.type == Tok::String && body == Unquote(tok.text) ? std::string(tok.text) : SingleQuoted(body);
        continue;
      }
      case Tok::Date: {
        std::string iso;
        ParseJetDate(tok.text.substr(1, tok.text.size() - 2), iso);
        out += '\'' + iso + '\'';
        continue;
      }
      case Tok::Ident: {
        like_pattern = Is(tok, "LIKE");
        if (Is(tok, "SELECT")) {
          out += tok.text;
          // SELECT [DISTINCT|DISTINCTROW|ALL] TOP n
          size_t j = NextSolid(t, i + 1);
          std::string between;
          if (j < t.size() && (Is(t[j], "DISTINCT") || Is(t[j], "DISTINCTROW") || Is(t[j], "ALL"))) {
            between = Is(t[j], "DISTINCTROW") ? " DISTINCT" : " " + std::string(t[j].text);
            j = NextSolid(t, j + 1);
          }
          if (j < t.size() && Is(t[j], "TOP")) {
            size_t k = NextSolid(t, j + 1);
            if (k < t.size() && t[k].type == Tok::Number) {
              limits[depth] = std::string(t[k].text);
              out += between;
              i = k;
            }
          }
          continue;
        }
        if (Is(tok, "DISTINCTROW")) {
          out += "DISTINCT";
        } else if (Is(tok, "TRUE")) {
          out += "-1";
        } else if (Is(tok, "FALSE")) {
          out += "0";
        } else if (Is(tok, "MOD")) {
          out += "%";
        } else if ((Is(tok, "LEFT") || Is(tok, "RIGHT")) && NextSolid(t, i + 1) < t.size() &&
                   t[NextSolid(t, i + 1)].text == "(") {
          out += Is(tok, "LEFT") ? "JET_LEFT" : "JET_RIGHT";
        } else {
          out += tok.text;
        }
        continue;
      }
      case Tok::Punct:
        if (tok.text == "&") {
          out += "||";
        } else if (tok.text == "(") {
          ++depth;
          out += '(';
        } else if (tok.text == ")") {
          if (auto it = limits.find(depth); it != limits.end()) {
            out += " LIMIT " + it->second;
            limits.erase(it);
          }
          --depth;
          out += ')';
        } else {
          out += tok.text;
        }
        continue;
    }
  }
  if (auto it = limits.find(0); it != limits.end()) {
    // Before a closing ";" and the blanks around it.
    size_t end = out.size();
    while (end > 0 && (std::isspace(static_cast<unsigned char>(out[end - 1])) || out[end - 1] == ';')) --end;
    out.insert(end, " LIMIT " + it->second);
  }
  return out;
}

std::set<std::string> ReferencedNames(std::string_view sql) {
  std::set<std::string> names;
  for (const Token& tok : Tokenize(sql)) {
    if (tok.type == Tok::Ident) names.insert(Lower(tok.text));
    else if (tok.type == Tok::Bracket && tok.text.size() >= 2 && tok.text.back() == ']')
      names.insert(Lower(tok.text.substr(1, tok.text.size() - 2)));
  }
  return names;
}

}  // namespace velmora::db
