#include "host/cookies/cookie_store.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "host/browser/browser_bootstrap.h"

namespace velmora {
namespace {

// What one store operation reports back; shared with the callbacks so an answer that
// arrives after the caller gave up writes into an object that still lives.
struct Op {
  bool done = false;
  bool failed = false;
  int pending = 0;  // answers still expected
  int succeeded = 0;
  std::vector<SoupCookie*> cookies;  // owned
  ~Op() {
    for (SoupCookie* c : cookies) soup_cookie_free(c);
  }
};
using OpPtr = std::shared_ptr<Op>;

gpointer Hold(const OpPtr& op) { return std::make_unique<OpPtr>(op).release(); }
OpPtr Take(gpointer data) { return std::move(*std::unique_ptr<OpPtr>(static_cast<OpPtr*>(data))); }

// Runs the main loop until done() or the time limit; true when done() held in time.
bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  bool timed_out = false;
  const guint timer = g_timeout_add(static_cast<guint>(timeout_ms), [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &timed_out);
  while (!done() && !timed_out) g_main_context_iteration(nullptr, TRUE);
  if (!timed_out) g_source_remove(timer);
  return done();
}

std::time_t UnixOf(GDateTime* t) { return t ? static_cast<std::time_t>(g_date_time_to_unix(t)) : 0; }

CookieRecord RecordOf(SoupCookie* c, std::time_t now) {
  CookieRecord r;
  r.name = soup_cookie_get_name(c);
  r.value = soup_cookie_get_value(c);
  r.domain = soup_cookie_get_domain(c);
  r.path = soup_cookie_get_path(c);
  r.secure = soup_cookie_get_secure(c);
  r.httponly = soup_cookie_get_http_only(c);
  GDateTime* expires = soup_cookie_get_expires(c);
  r.has_expires = expires != nullptr;
  r.expires = UnixOf(expires);
  // The store keeps no creation or access time: the time of reading stands for both.
  r.creation = now;
  r.last_access = now;
  return r;
}

void OnAllCookies(GObject* source, GAsyncResult* result, gpointer data) {
  OpPtr op = Take(data);
  GError* error = nullptr;
  GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
  if (error) {
    op->failed = true;
    g_error_free(error);
  }
  for (GList* l = list; l; l = l->next) op->cookies.push_back(static_cast<SoupCookie*>(l->data));
  g_list_free(list);
  op->done = true;
}

void OnCookieChanged(bool (*finish)(WebKitCookieManager*, GAsyncResult*, GError**), GObject* source,
                     GAsyncResult* result, gpointer data) {
  OpPtr op = Take(data);
  GError* error = nullptr;
  if (finish(WEBKIT_COOKIE_MANAGER(source), result, &error))
    ++op->succeeded;
  else
    op->failed = true;
  if (error) g_error_free(error);
  if (--op->pending == 0) op->done = true;
}

bool AddFinish(WebKitCookieManager* m, GAsyncResult* r, GError** e) {
  return webkit_cookie_manager_add_cookie_finish(m, r, e) != FALSE;
}
bool DeleteFinish(WebKitCookieManager* m, GAsyncResult* r, GError** e) {
  return webkit_cookie_manager_delete_cookie_finish(m, r, e) != FALSE;
}

// Asks for every cookie; throws errorText when the store refuses.
OpPtr VisitAll(WebKitCookieManager* manager, int timeout_ms, const char* error_text) {
  if (!manager) throw CookieIOError(error_text);
  auto op = std::make_shared<Op>();
  webkit_cookie_manager_get_all_cookies(manager, nullptr, OnAllCookies, Hold(op));
  WaitFor([&] { return op->done; }, timeout_ms);
  if (op->failed) throw CookieIOError(error_text);
  return op;
}

}  // namespace

CookieStore::CookieStore(WebKitCookieManager* manager, int timeout_ms)
    : manager_(manager), timeout_ms_(timeout_ms) {
  if (!manager_ && BrowserBootstrap::Context())
    manager_ = webkit_website_data_manager_get_cookie_manager(
        webkit_web_context_get_website_data_manager(BrowserBootstrap::Context()));
}

const std::vector<CookieRecord>& CookieStore::GetCookies() {
  cookies_.clear();
  OpPtr op = VisitAll(manager_, timeout_ms_, "cookie visit error.");
  const std::time_t now = std::time(nullptr);
  for (SoupCookie* c : op->cookies) cookies_.push_back(RecordOf(c, now));
  return cookies_;
}

bool CookieStore::SetCookies(const std::string& url, const std::vector<CookieRecord>& cookies) {
  if (cookies.empty() || !manager_) return false;
  cookies_ = cookies;
  set_count_ = 0;
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  const bool secure_url = g_strcmp0(g_uri_get_scheme(uri), "https") == 0;
  g_uri_unref(uri);
  if (host.empty()) return false;

  auto op = std::make_shared<Op>();
  for (const CookieRecord& r : cookies_) {
    // The store takes any cookie; what a browser would refuse for this address is
    // refused here: another domain, or a secure cookie for a plain address.
    const std::string domain = r.domain.empty() ? host : r.domain;
    SoupCookie* cookie = soup_cookie_new(r.name.c_str(), r.value.c_str(), domain.c_str(),
                                         r.path.empty() ? "/" : r.path.c_str(), -1);
    const bool acceptable = soup_cookie_domain_matches(cookie, host.c_str()) && !(r.secure && !secure_url);
    if (!acceptable) {
      soup_cookie_free(cookie);
      op->failed = true;
      break;
    }
    soup_cookie_set_secure(cookie, r.secure);
    soup_cookie_set_http_only(cookie, r.httponly);
    if (r.has_expires) {
      GDateTime* expires = g_date_time_new_from_unix_utc(static_cast<gint64>(r.expires));
      soup_cookie_set_expires(cookie, expires);
      g_date_time_unref(expires);
    }
    ++op->pending;
    webkit_cookie_manager_add_cookie(manager_, cookie, nullptr,
                                     [](GObject* s, GAsyncResult* res, gpointer d) { OnCookieChanged(AddFinish, s, res, d); },
                                     Hold(op));
    soup_cookie_free(cookie);
  }
  if (op->pending > 0) WaitFor([&] { return op->done; }, timeout_ms_);
  set_count_ = op->succeeded;
  return !op->failed && set_count_ == static_cast<int>(cookies_.size());
}

void CookieStore::DeleteCookies(const std::vector<CookieRecord>& cookies) {
  deleted_cookies_ = cookies;
  OpPtr visit = VisitAll(manager_, timeout_ms_, "delete cookie visit error.");
  auto op = std::make_shared<Op>();
  for (SoupCookie* c : visit->cookies) {
    bool listed = false;
    for (const CookieRecord& r : deleted_cookies_)
      if (r.name == soup_cookie_get_name(c) && r.domain == soup_cookie_get_domain(c)) listed = true;
    if (!listed) continue;
    ++op->pending;
    webkit_cookie_manager_delete_cookie(manager_, c, nullptr,
                                        [](GObject* s, GAsyncResult* res, gpointer d) { OnCookieChanged(DeleteFinish, s, res, d); },
                                        Hold(op));
  }
  if (op->pending > 0) WaitFor([&] { return op->done; }, timeout_ms_);
}

}  // namespace velmora
