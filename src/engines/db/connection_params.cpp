#include "engines/db/connection_params.h"

#include "common/json_text.h"
#include "engines/db/odbc_handles.h"

#include <algorithm>
#include <cctype>

namespace velmora::db {

bool ContainsNoCase(std::string_view text, std::string_view part) {
  auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return it != text.end();
}

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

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
      std::string key = Trim(text.substr(i, eq == std::string_view::npos ? std::string_view::npos : eq - i));
      if (!key.empty()) out.emplace_back(key, std::string());
      if (eq == std::string_view::npos) break;
      i = eq + 1;
      continue;
    }
    std::string key = Trim(text.substr(i, eq - i));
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

// A connection string being written. braces_ok: the family's drivers read {braced}
// values (verified for MariaDB Connector/ODBC and FreeTDS). Other drivers may not
// (SQLite's does not), so there a value that would need braces is refused rather than
// sent in a form the driver could split into further keywords.
struct ConnectionString {
  std::string text;
  bool braces_ok = true;
};

bool Append(ConnectionString& out, std::string_view key, std::string_view value, std::string& msg) {
  if (!out.braces_ok && (value.find(';') != std::string_view::npos || (!value.empty() && value.front() == '{'))) {
    msg = "The connection parameter " + std::string(key) +
          " holds a \";\" or starts with \"{\", which this ODBC driver cannot be given safely";
    return false;
  }
  std::optional<std::string> quoted;
  if (value.find('\0') == std::string_view::npos)
    quoted = out.braces_ok ? QuoteOdbcValue(value) : std::string(value);
  if (!quoted) {
    msg = "The connection parameter " + std::string(key) + " holds a character a connection string cannot carry";
    return false;
  }
  out.text += key;
  out.text += '=';
  out.text += *quoted;
  out.text += ';';
  return true;
}

bool AppendIfSet(ConnectionString& out, const ConnectionParams& p, std::string_view param, std::string_view key,
                 std::string& msg) {
  auto v = p.Get(param);
  if (!v || v->empty()) return true;
  return Append(out, key, *v, msg);
}

bool AppendAdvanced(ConnectionString& out, const ConnectionParams& p, std::string& msg) {
  auto adv = p.Get("ODBCAdvanced");
  if (!adv || adv->empty()) return true;
  std::vector<std::pair<std::string, std::string>> attrs;
  if (!SplitAttributes(*adv, attrs)) {
    msg = "ODBCAdvanced has an unclosed \"{\"";
    return false;
  }
  for (const auto& [k, v] : attrs) {
    if (IsReservedKeyword(k)) {
      msg = "ODBCAdvanced may not set " + k + "; name the driver with ODBCDriver or the data source with DataSource";
      return false;
    }
    (void)v;
  }
  // Appended as it stands: the keywords are the driver's own.
  out.text += *adv;
  if (out.text.back() != ';') out.text += ';';
  return true;
}

bool HasSurroundingSpace(std::string_view value) {
  return !value.empty() && (std::isspace(static_cast<unsigned char>(value.front())) ||
                            std::isspace(static_cast<unsigned char>(value.back())));
}

// The keywords of a MySQL/MariaDB login through ODBC, in connection-string order.
std::vector<std::pair<std::string, std::string>> MySqlKeywords(const ConnectionParams& p,
                                                               const OdbcDriverNames& drivers) {
  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back("DRIVER", drivers.mysql);
  out.emplace_back("SERVER", p.GetOr("Server", "localhost"));
  for (const auto& [param, key] :
       {std::pair{"Port", "PORT"}, {"Database", "DATABASE"}, {"User_Name", "UID"}, {"Password", "PWD"}})
    if (auto v = p.Get(param); v && !v->empty()) out.emplace_back(key, *v);
  // Without it the connector talks latin1 and Chinese text comes back as "?".
  out.emplace_back("CHARSET", "utf8mb4");
  return out;
}

// The keywords of a SQL Server login, in connection-string order.
std::vector<std::pair<std::string, std::string>> MssqlKeywords(const ConnectionParams& p,
                                                               const OdbcDriverNames& drivers) {
  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back("DRIVER", drivers.mssql);
  std::string server = p.GetOr("Server", "localhost");
  std::string port = p.GetOr("Port");
  // "host,port" is the usual SQL Server way of naming a port.
  if (auto comma = server.find(','); comma != std::string::npos) {
    if (port.empty()) port = Trim(server.substr(comma + 1));
    server = Trim(server.substr(0, comma));
  }
  out.emplace_back("SERVER", server);
  if (!port.empty()) out.emplace_back("PORT", port);
  for (const auto& [param, key] : {std::pair{"Database", "DATABASE"}, {"User_Name", "UID"}, {"Password", "PWD"}})
    if (auto v = p.Get(param); v && !v->empty()) out.emplace_back(key, *v);
  out.emplace_back("TDS_Version", "7.4");
  out.emplace_back("ClientCharset", "UTF-8");
  return out;
}

bool IsRegistered(const std::string& name) {
  for (const auto& d : RegisteredOdbcDrivers())
    if (d == name) return true;
  return false;
}

}  // namespace

bool ConnectionParams::Parse(const std::string& description, std::string& msg) {
  auto value = JsonParseLenient(description);
  if (value && value->is_string()) value = JsonParseLenient(value->get<std::string>());
  return TakeMembers(value ? &*value : nullptr, msg);
}

bool ConnectionParams::FromJson(const Json& description, std::string& msg) {
  if (description.is_string()) return Parse(description.get<std::string>(), msg);
  return TakeMembers(&description, msg);
}

bool ConnectionParams::TakeMembers(const Json* description, std::string& msg) {
  items_.clear();
  if (!description || !description->is_object()) {
    msg = "The connection description is not a JSON object";
    return false;
  }
  for (const auto& [name, member] : description->items()) {
    items_.emplace_back(name, member.is_string() ? member.get<std::string>() : JsonWrite(member, JsonEscape::kUtf8));
  }
  return true;
}

std::optional<std::string> ConnectionParams::Get(std::string_view name) const {
  for (const auto& [k, v] : items_)
    if (EqualsNoCase(k, name)) return v;
  return std::nullopt;
}

std::string ConnectionParams::GetOr(std::string_view name, std::string fallback) const {
  auto v = Get(name);
  return v ? *v : std::move(fallback);
}

std::optional<DbFamily> ConnectionParams::Family(std::string& msg) const {
  auto id = Get("DriverID");
  if (!id || id->empty()) {
    msg = "The connection description has no DriverID";
    return std::nullopt;
  }
  static const std::pair<const char*, DbFamily> kFamilies[] = {
      {"MySQL", DbFamily::kMySql}, {"MSSQL", DbFamily::kMssql}, {"ODBC", DbFamily::kOdbc},
      {"Ora", DbFamily::kOra},     {"MSAcc", DbFamily::kMSAcc},
  };
  for (const auto& [name, family] : kFamilies)
    if (EqualsNoCase(*id, name)) return family;
  msg = "Driver ID [" + *id + "] is unknown; known are MSSQL, Ora, MySQL, MSAcc and ODBC";
  return std::nullopt;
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
  while (SQL_SUCCEEDED(SQLDrivers(env.get(), direction, desc, sizeof desc, &desc_len, attrs, sizeof attrs,
                                 &attrs_len))) {
    names.emplace_back(reinterpret_cast<const char*>(desc));
    direction = SQL_FETCH_NEXT;
  }
  return names;
}

std::string BuildOdbcConnectionString(const ConnectionParams& p, DbFamily family, const OdbcDriverNames& drivers,
                                      std::string& msg) {
  ConnectionString out;
  out.braces_ok = family == DbFamily::kMySql || family == DbFamily::kMssql;
  switch (family) {
    case DbFamily::kMySql: {
      for (const auto& [key, value] : MySqlKeywords(p, drivers))
        if (!Append(out, key, value, msg)) return {};
      break;
    }
    case DbFamily::kMssql: {
      for (const auto& [key, value] : MssqlKeywords(p, drivers))
        if (!Append(out, key, value, msg)) return {};
      break;
    }
    case DbFamily::kOdbc: {
      auto dsn = p.Get("DataSource");
      auto driver = p.Get("ODBCDriver");
      if (dsn && !dsn->empty()) {
        if (!Append(out, "DSN", *dsn, msg)) return {};
      } else if (driver && !driver->empty()) {
        // Only drivers registered with the driver manager: a driver given as a library
        // path would load any code the description names.
        if (!IsRegistered(*driver)) {
          msg = "The ODBC driver \"" + *driver + "\" is not installed (not registered in odbcinst.ini)";
          return {};
        }
        if (!Append(out, "DRIVER", *driver, msg)) return {};
      } else {
        msg = "The ODBC connection needs DataSource or ODBCDriver";
        return {};
      }
      if (!AppendIfSet(out, p, "Database", "DATABASE", msg) || !AppendIfSet(out, p, "Server", "SERVER", msg) ||
          !AppendIfSet(out, p, "Port", "PORT", msg) || !AppendIfSet(out, p, "User_Name", "UID", msg) ||
          !AppendIfSet(out, p, "Password", "PWD", msg))
        return {};
      break;
    }
    case DbFamily::kOra: {
      std::string driver = drivers.oracle;
      if (driver.empty()) {
        for (const auto& d : RegisteredOdbcDrivers()) {
          std::string lower = d;
          std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
          if (lower.find("oracle") != std::string::npos) {
            driver = d;
            break;
          }
        }
      } else if (!IsRegistered(driver)) {
        driver.clear();
      }
      if (driver.empty()) {
        msg = "The Oracle ODBC driver is not installed: no Oracle driver is registered in odbcinst.ini";
        return {};
      }
      if (!Append(out, "DRIVER", driver, msg)) return {};
      std::string dbq = p.GetOr("Database");
      std::string server = p.GetOr("Server");
      if (!server.empty()) {
        std::string port = p.GetOr("Port");
        dbq = "//" + server + (port.empty() ? "" : ":" + port) + (dbq.empty() ? "" : "/" + dbq);
      }
      if (!dbq.empty() && !Append(out, "DBQ", dbq, msg)) return {};
      if (!AppendIfSet(out, p, "User_Name", "UID", msg) || !AppendIfSet(out, p, "Password", "PWD", msg)) return {};
      break;
    }
    case DbFamily::kMSAcc:
      msg = "Access databases are not opened through ODBC";
      return {};
  }
  if (!AppendAdvanced(out, p, msg)) return {};
  return out.text;
}

std::optional<OdbcDsnLogin> DsnLogin(const ConnectionParams& p, DbFamily family, const OdbcDriverNames& drivers,
                                     std::string& msg) {
  std::vector<std::pair<std::string, std::string>> keywords;
  bool (*cannot_carry)(std::string_view) = nullptr;
  if (family == DbFamily::kMssql) {
    keywords = MssqlKeywords(p, drivers);
    cannot_carry = [](std::string_view v) { return v.find('}') != std::string_view::npos; };
  } else if (family == DbFamily::kMySql) {
    keywords = MySqlKeywords(p, drivers);
    cannot_carry = HasSurroundingSpace;
  } else {
    return std::nullopt;
  }
  std::vector<std::pair<std::string, std::string>> advanced;
  if (auto adv = p.Get("ODBCAdvanced"); adv && !adv->empty() && !SplitAttributes(*adv, advanced)) {
    msg = "ODBCAdvanced has an unclosed \"{\"";
    return std::nullopt;
  }
  auto uncarried = [&](const auto& kv) { return cannot_carry(kv.second); };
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
      msg = "ODBCAdvanced may not set " + key + "; name the driver with ODBCDriver or the data source with DataSource";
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

void ScrubSecret(std::string& text, const std::string& secret) {
  // Very short secrets would match ordinary words; no driver echoes them anyway.
  if (secret.size() < 3) return;
  size_t pos = 0;
  while ((pos = text.find(secret, pos)) != std::string::npos) {
    text.replace(pos, secret.size(), "***");
    pos += 3;
  }
}

}  // namespace velmora::db
