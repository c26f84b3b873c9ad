// TCefCookieIO: synchronous access to the cookie store all the host's browsers share
// (WebKitCookieManager of the shared data manager). Each operation waits, iterating the
// main context, until the store has answered or 10 s have passed. Main thread only;
// one operation at a time. Late answers after a time-out are dropped safely.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "host/cookie_json.h"

typedef struct _WebKitCookieManager WebKitCookieManager;

namespace velmora {

// "cookie visit error." / "delete cookie visit error.": the store refused to list its
// cookies.
class CookieIOError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TCefCookieIO {
 public:
  // The manager of the shared browser context when none is given.
  explicit TCefCookieIO(WebKitCookieManager* manager = nullptr, int timeoutMs = 10000);

  // Every cookie of the store in the store's order (what arrived, on time-out).
  const std::vector<TCookieRecord>& GetCookies();
  // True only when every cookie was set for url in time; an empty list is false at once.
  bool SetCookies(const std::string& url, const std::vector<TCookieRecord>& cookies);
  // Deletes every stored cookie whose name and domain (letter case counts) equal those
  // of a record in the list.
  void DeleteCookies(const std::vector<TCookieRecord>& cookies);

 private:
  WebKitCookieManager* manager_;  // owned by the data manager
  int timeoutMs_;
  std::vector<TCookieRecord> FCookies;
  std::vector<TCookieRecord> FDelCookies;
  int FSetCount = 0;
};

}  // namespace velmora
