// CookieStore: access to the cookie store all the host's browsers share
// (WebKitCookieManager of the shared data manager). Every operation returns at once and
// calls its continuation from the main loop when the store has answered or 10 s have
// passed, never from inside the call, and never by running the main loop itself: a
// caller inside a query handler returns to the router while the store works.
// Main thread only; one operation at a time. Destroying the store drops the
// continuation of an operation still running; late answers are dropped safely.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/cookies/cookie_json.h"

typedef struct _WebKitCookieManager WebKitCookieManager;

namespace velmora {

class CookieStore {
 public:
  // cookies: every cookie of the store in the store's order (what arrived, on time-out).
  // error: "cookie visit error." when the store refused to list them, else empty.
  using CookiesDone = std::function<void(const std::vector<CookieRecord>& cookies, const std::string& error)>;
  // True only when every cookie was set in time.
  using SetDone = std::function<void(bool all_set)>;
  // error: "delete cookie visit error." when the store refused to list its cookies.
  using DeleteDone = std::function<void(const std::string& error)>;

  // The manager of the shared browser context when none is given.
  explicit CookieStore(WebKitCookieManager* manager = nullptr, int timeout_ms = 10000);
  ~CookieStore();
  CookieStore(const CookieStore&) = delete;
  CookieStore& operator=(const CookieStore&) = delete;

  void GetCookies(CookiesDone done);
  // Sets every cookie for url; an empty list is false without asking the store.
  void SetCookies(const std::string& url, const std::vector<CookieRecord>& cookies, SetDone done);
  // Deletes every stored cookie whose name and domain (letter case counts) equal those
  // of a record in the list.
  void DeleteCookies(const std::vector<CookieRecord>& cookies, DeleteDone done);

  struct Op;

 private:
  std::shared_ptr<Op> Start();
  WebKitCookieManager* Manager();

  WebKitCookieManager* manager_;  // owned by the data manager
  int timeout_ms_;
  std::shared_ptr<Op> running_;
};

}  // namespace velmora
