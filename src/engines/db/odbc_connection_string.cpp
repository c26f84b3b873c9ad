#include "engines/db/odbc_connection_string.h"

#include "engines/db/odbc_dialect.h"
#include "engines/db/odbc_handles.h"

#include <algorithm>
#include <cctype>

namespace velmora::db {

namespace {

// Keywords that choose what the driver manager loads or where it writes; text from a
// page must never set them.
bool IsReservedKeyword(std::string_view key) {
  for (const char* k : {"DRIVER", "DSN", "FILEDSN", "SAVEFILE"})
    if (EqualsNoCase(key, k)) return true;
  return false;
}

// Splits "k=v;k={v;v};..." into keys, honouring braces; false on an unbalanced brace.
bool SplitAttributes(std::string_view text, std::vector<std::pair<std::string, std::string>>& out) {
  size_t i = 0;
  while (i < text.size()) {
    size_t eq = text.find_first_of("=;", i);
    if (eq == std::string_view::npos || text[eq] == ';') {
      std::string key =
          TrimSpace(text.substr(i, eq == std::string_view::npos ? std::string_view::npos : eq - i));
      if (!key.empty()) out.emplace_back(key, std::string());
      if (eq == std::string_view::npos) break;
      i = eq + 1;
      continue;
    }
    std::string key = TrimSpace(text.substr(i, eq - i));
    size_t j = eq + 1;
    while (j < text.size() && text[j] == ' ') ++j;
    std::string value;
    if (j < text.size() && text[j] == '{') {
      ++j;
      bool closed = false;
      while (j < text.size()) {
        if (text[j] == '}') {
          if (j + 1 < text.size() && text[j + 1] == '}') {
            value += '}';
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        value += text[j++];
      }
      if (!closed) return false;
      while (j < text.size() && text[j] != ';') ++j;
    } else {
      size_t end = text.find(';', j);
      value = std::string(text.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j));
      j = end == std::string_view::npos ? text.size() : end;
    }
    out.emplace_back(key, value);
    i = j < text.size() ? j + 1 : j;
  }
  return true;
}

// A connection string being written; braces_ok as OdbcDialect's.
struct ConnectionString {
  std::string text;
  bool braces_ok = true;
};

bool Append(ConnectionString& out, std::string_view key, std::string_view value, std::string& msg) {
  if (!out.braces_ok &&
      (value.find(';') != std::string_view::npos || (!value.empty() && value.front() == '{'))) {
    msg = "The connection parameter " + std::string(key) +
          " holds a \";\" or starts with \"{\", which this ODBC driver cannot be given safely";
    return false;
  }
  std::optional<std::string> quoted;
  if (value.find('\0') == std::string_view::npos)
    quoted = out.braces_ok ? QuoteOdbcValue(value) : std::string(value);
  if (!quoted) {
    msg = "The connection parameter " + std::string(key) +
          " holds a character a connection string cannot carry";
    return false;
  }
  out.text += key;
  out.text += '=';
  out.text += *quoted;
  out.text += ';';
  return true;
}

std::string ReservedKeywordText(const std::string& key) {
  return "ODBCAdvanced may not set " + key +
         "; name the driver with ODBCDriver or the data source with DataSource";
}

bool AppendAdvanced(ConnectionString& out, const ConnectionParams& p, std::string& msg) {
  auto adv = p.Get("ODBCAdvanced");
  if (!adv || adv->empty()) return true;
  std::vector<std::pair<std::string, std::string>> attrs;
  if (!SplitAttributes(*adv, attrs)) {
    msg = "ODBCAdvanced has an unclosed \"{\"";
    return false;
  }
  for (const auto& attr : attrs) {
    if (IsReservedKeyword(attr.first)) {
      msg = ReservedKeywordText(attr.first);
      return false;
    }
  }
  // Appended as it stands: the keywords are the driver's own.
  out.text += *adv;
  if (out.text.back() != ';') out.text += ';';
  return true;
}

// Appends to a connection string into new room, so no unwiped copy of the password is
// left behind by a move.
void AppendOption(std::string& conn_str, std::string_view option) {
  std::string with_option;
  with_option.reserve(conn_str.size() + option.size());
  with_option.append(conn_str).append(option);
  std::fill(conn_str.begin(), conn_str.end(), '\0');
  conn_str.swap(with_option);
}

const OdbcDialect* DialectOf(const ConnectionParams& params, std::string& msg) {
  const DbKind* kind = FindDbKind(params, msg);
  if (!kind) return nullptr;
  if (!kind->odbc) msg = std::string("The ") + kind->driver_id + " kind is not opened through ODBC";
  return kind->odbc;
}

}  // namespace

bool HasSurroundingSpace(std::string_view value) {
  return !value.empty() && (std::isspace(static_cast<unsigned char>(value.front())) ||
                            std::isspace(static_cast<unsigned char>(value.back())));
}

std::string TrimSpace(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

void KeywordIfSet(const ConnectionParams& params, std::string_view param, const char* key,
                  OdbcKeywords& out) {
  if (auto v = params.Get(param); v && !v->empty()) out.emplace_back(key, *v);
}

bool IsRegisteredOdbcDriver(const std::string& name) {
  for (const auto& d : RegisteredOdbcDrivers())
    if (d == name) return true;
  return false;
}

std::optional<std::string> QuoteOdbcValue(std::string_view value) {
  if (value.find('\0') != std::string_view::npos) return std::nullopt;
  bool plain = !value.empty() && value.find_first_of(";{}") == std::string_view::npos &&
               !std::isspace(static_cast<unsigned char>(value.front())) &&
               !std::isspace(static_cast<unsigned char>(value.back()));
  if (plain) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  out += '}';
  return out;
}

std::vector<std::string> RegisteredOdbcDrivers() {
  std::vector<std::string> names;
  OdbcEnv env;
  if (!env.Allocate(SQL_NULL_HANDLE)) return names;
  SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLCHAR desc[512];
  SQLCHAR attrs[2048];
  SQLSMALLINT desc_len = 0, attrs_len = 0;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  while (SQL_SUCCEEDED(
      SQLDrivers(env.get(), direction, desc, sizeof desc, &desc_len, attrs, sizeof attrs, &attrs_len))) {
    names.emplace_back(reinterpret_cast<const char*>(desc));
    direction = SQL_FETCH_NEXT;
  }
  return names;
}

std::string BuildOdbcConnectionString(const OdbcDialect& dialect, const ConnectionParams& p,
                                      const DbEngineSettings& settings, std::string& msg) {
  OdbcKeywords keywords;
  if (!dialect.keywords(p, settings, keywords, msg)) return {};
  ConnectionString out;
  out.braces_ok = dialect.braces_ok;
  for (const auto& [key, value] : keywords)
    if (!Append(out, key, value, msg)) return {};
  if (!AppendAdvanced(out, p, msg)) return {};
  return out.text;
}

std::string BuildOdbcConnectionString(const ConnectionParams& params, const DbEngineSettings& settings,
                                      std::string& msg) {
  const OdbcDialect* dialect = DialectOf(params, msg);
  return dialect ? BuildOdbcConnectionString(*dialect, params, settings, msg) : std::string();
}

std::optional<OdbcDsnLogin> DsnLogin(const OdbcDialect& dialect, const ConnectionParams& p,
                                     const DbEngineSettings& settings, std::string& msg) {
  if (!dialect.needs_own_dsn) return std::nullopt;
  OdbcKeywords keywords;
  if (!dialect.keywords(p, settings, keywords, msg)) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> advanced;
  if (auto adv = p.Get("ODBCAdvanced"); adv && !adv->empty() && !SplitAttributes(*adv, advanced)) {
    msg = "ODBCAdvanced has an unclosed \"{\"";
    return std::nullopt;
  }
  auto uncarried = [&](const auto& kv) { return dialect.needs_own_dsn(kv.second); };
  if (std::none_of(keywords.begin(), keywords.end(), uncarried) &&
      std::none_of(advanced.begin(), advanced.end(), uncarried))
    return std::nullopt;
  OdbcDsnLogin login;
  for (auto& [key, value] : keywords) {
    if (key == "UID") {
      login.user = std::move(value);
    } else if (key == "PWD") {
      login.password = std::move(value);
    } else {
      login.keywords.emplace_back(key == "DRIVER" ? "Driver" : key, std::move(value));
    }
  }
  for (auto& [key, value] : advanced) {
    if (IsReservedKeyword(key)) {
      msg = ReservedKeywordText(key);
      return std::nullopt;
    }
    login.keywords.emplace_back(std::move(key), std::move(value));
  }
  // A data source's lines lose surrounding spaces and end at a line break.
  for (const auto& [key, value] : login.keywords) {
    if (value.find_first_of("\r\n") != std::string::npos || HasSurroundingSpace(value)) {
      msg = "The connection parameter " + key +
            " holds a line break or surrounding spaces, which this ODBC driver cannot be given";
      return std::nullopt;
    }
  }
  return login;
}

std::optional<OdbcDsnLogin> DsnLogin(const ConnectionParams& params, const DbEngineSettings& settings,
                                     std::string& msg) {
  const OdbcDialect* dialect = DialectOf(params, msg);
  return dialect ? DsnLogin(*dialect, params, settings, msg) : std::nullopt;
}

std::unique_ptr<DbConnection> ConnectOverOdbc(const OdbcDialect& dialect, const ConnectRequest& request,
                                              std::string& msg) {
  std::string why;
  std::optional<OdbcDsnLogin> login = DsnLogin(dialect, request.params, request.settings, why);
  if (!why.empty()) {
    msg = std::move(why);
    return nullptr;
  }
  OdbcKeywords options;
  if (dialect.options) dialect.options(request, options);
  if (login) {
    login->keywords.insert(login->keywords.end(), options.begin(), options.end());
    auto connection = OdbcConnection::Connect(*login, dialect.read, msg);
    std::fill(login->password.begin(), login->password.end(), '\0');
    return connection;
  }
  std::string conn_str = BuildOdbcConnectionString(dialect, request.params, request.settings, msg);
  if (conn_str.empty()) return nullptr;
  for (const auto& [key, value] : options) AppendOption(conn_str, key + "=" + value + ";");
  auto connection = OdbcConnection::Connect(conn_str, request.params.GetOr("Password"), dialect.read, msg);
  std::fill(conn_str.begin(), conn_str.end(), '\0');
  return connection;
}

}  // namespace velmora::db
