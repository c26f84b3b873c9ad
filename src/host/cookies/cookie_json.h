// CookieRecord and the cookie JSON the host exchanges with files and pages: members
// "name", "value", "domain", "path", "secure", "httponly", "hasExpires", "creation",
// "lastAccess", "expires"; dates as local "yyyy-mm-dd hh:nn:ss". Pure functions.
#pragma once

#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json_text.h"

namespace velmora {

struct CookieRecord {
  std::string name;
  std::string value;
  std::string domain;  // as the store reports it, a leading dot included
  std::string path;
  bool secure = false;
  bool httponly = false;
  bool has_expires = false;
  std::time_t creation = 0;
  std::time_t last_access = 0;
  std::time_t expires = 0;  // meaningful only with hasExpires
};

// A cookie date text that does not read as "yyyy-mm-dd hh:nn:ss", or a member of the
// wrong type.
class CookieJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Local time in the cookie date form; throws CookieJsonError for any other text.
std::time_t ParseCookieDate(const std::string& text);
std::string FormatCookieDate(std::time_t time);

// One cookie object: a missing string reads as empty, a missing Boolean as false; a
// missing or unreadable date, or a member of the wrong type, throws CookieJsonError.
CookieRecord CookieFromJson(const Json& object);
Json CookieToJson(const CookieRecord& cookie);

// The records of the array member "cookie" of doc (none when it is not an array).
std::vector<CookieRecord> CookiesFromDocument(const Json& doc);
// {"cookie":[...]} plus "lastUrl" when lastUrl is given; compact, non-ASCII unescaped.
std::string CookiesToJsonText(const std::vector<CookieRecord>& cookies,
                              const std::string* last_url = nullptr);

}  // namespace velmora
