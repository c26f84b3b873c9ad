// CookieStore: synchronous access to the cookie store all the host's browsers share
// (WebKitCookieManager of the shared data manager). Each operation waits, iterating the
// main context, until the store has answered or 10 s have passed. Main thread only;
// one operation at a time. Late answers after a time-out are dropped safely.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "host/cookies/cookie_json.h"

typedef struct _WebKitCookieManager WebKitCookieManager;

namespace velmora {

// "cookie visit error." / "delete cookie visit error.": the store refused to list its
// cookies.
class CookieIOError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CookieStore {
 public:
  // The manager of the shared browser context when none is given.
  explicit CookieStore(WebKitCookieManager* manager = nullptr, int timeout_ms = 10000);

  // Every cookie of the store in the store's order (what arrived, on time-out).
  const std::vector<CookieRecord>& GetCookies();
  // True only when every cookie was set for url in time; an empty list is false at once.
  bool SetCookies(const std::string& url, const std::vector<CookieRecord>& cookies);
  // Deletes every stored cookie whose name and domain (letter case counts) equal those
  // of a record in the list.
  void DeleteCookies(const std::vector<CookieRecord>& cookies);

 private:
  WebKitCookieManager* manager_;  // owned by the data manager
  int timeout_ms_;
  std::vector<CookieRecord> cookies_;
  std::vector<CookieRecord> deleted_cookies_;
  int set_count_ = 0;
};

}  // namespace velmora
