#include "host/cookies/cookie_json.h"

#include <cstdio>

namespace velmora {
namespace {

std::string StringMember(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return {};
  if (!it->is_string()) throw CookieJsonError(std::string("cookie member \"") + key + "\" is not a string");
  return it->get<std::string>();
}

bool BoolMember(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return false;
  if (!it->is_boolean()) throw CookieJsonError(std::string("cookie member \"") + key + "\" is not a Boolean");
  return it->get<bool>();
}

std::time_t DateMember(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string())
    throw CookieJsonError(std::string("cookie member \"") + key + "\" holds no date");
  return ParseCookieDate(it->get<std::string>());
}

}  // namespace

std::time_t ParseCookieDate(const std::string& text) {
  // Exactly dddd-dd-dd dd:dd:dd; sscanf alone would accept blanks and short fields.
  static const char kShape[] = "dddd-dd-dd dd:dd:dd";
  if (text.size() != sizeof(kShape) - 1) throw CookieJsonError("bad cookie date: " + text);
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) throw CookieJsonError("bad cookie date: " + text);
  }
  std::tm tm{};
  std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
              &tm.tm_min, &tm.tm_sec);
  const int month = tm.tm_mon, day = tm.tm_mday, hour = tm.tm_hour, minute = tm.tm_min, second = tm.tm_sec;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  std::tm check = tm;
  const std::time_t t = std::mktime(&check);
  // mktime normalises 2019-02-30 into March: such a text is not a date.
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59 || check.tm_mday != day ||
      check.tm_mon != month - 1)
    throw CookieJsonError("bad cookie date: " + text);
  return t;
}

std::string FormatCookieDate(std::time_t time) {
  std::tm tm{};
  localtime_r(&time, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

CookieRecord CookieFromJson(const Json& o) {
  if (!o.is_object()) throw CookieJsonError("a cookie is not a JSON object");
  CookieRecord c;
  c.name = StringMember(o, "name");
  c.value = StringMember(o, "value");
  c.domain = StringMember(o, "domain");
  c.path = StringMember(o, "path");
  c.secure = BoolMember(o, "secure");
  c.httponly = BoolMember(o, "httponly");
  c.has_expires = BoolMember(o, "hasExpires");
  c.creation = DateMember(o, "creation");
  c.last_access = DateMember(o, "lastAccess");
  c.expires = DateMember(o, "expires");
  return c;
}

Json CookieToJson(const CookieRecord& c) {
  Json o = Json::object();
  o["name"] = c.name;
  o["value"] = c.value;
  o["domain"] = c.domain;
  o["path"] = c.path;
  o["secure"] = c.secure;
  o["httponly"] = c.httponly;
  o["hasExpires"] = c.has_expires;
  o["creation"] = FormatCookieDate(c.creation);
  o["lastAccess"] = FormatCookieDate(c.last_access);
  o["expires"] = FormatCookieDate(c.expires);
  return o;
}

std::vector<CookieRecord> CookiesFromDocument(const Json& doc) {
  std::vector<CookieRecord> out;
  if (!doc.is_object()) return out;
  auto it = doc.find("cookie");
  if (it == doc.end() || !it->is_array()) return out;
  for (const Json& item : *it) out.push_back(CookieFromJson(item));
  return out;
}

std::string CookiesToJsonText(const std::vector<CookieRecord>& cookies, const std::string* last_url) {
  Json doc = Json::object();
  doc["cookie"] = Json::array();
  for (const CookieRecord& c : cookies) doc["cookie"].push_back(CookieToJson(c));
  if (last_url) doc["lastUrl"] = *last_url;
  return JsonWrite(doc, JsonEscape::kUtf8);
}

}  // namespace velmora
