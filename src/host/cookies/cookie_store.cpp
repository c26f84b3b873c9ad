#include "host/cookies/cookie_store.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <ctime>
#include <functional>
#include <memory>

#include "host/browser/browser_bootstrap.h"

namespace velmora {

// What one store operation reports back; shared with the callbacks so an answer that
// arrives after the operation ended writes into an object that still lives.
struct CookieStore::Op {
  bool finished = false;
  bool failed = false;
  int pending = 0;  // answers still expected
  int succeeded = 0;
  std::vector<SoupCookie*> cookies;  // owned
  guint timer = 0;                   // the time limit, or the idle source of an answer known at once
  std::function<void(Op&)> finish;
  ~Op() {
    for (SoupCookie* c : cookies) soup_cookie_free(c);
  }
};

namespace {

using Op = CookieStore::Op;
using OpPtr = std::shared_ptr<Op>;

gpointer Hold(const OpPtr& op) { return std::make_unique<OpPtr>(op).release(); }
OpPtr Take(gpointer data) { return std::move(*std::unique_ptr<OpPtr>(static_cast<OpPtr*>(data))); }
void Release(gpointer data) { delete static_cast<OpPtr*>(data); }

// Ends the operation once: the first of its last answer and its time limit.
void Finish(Op& op) {
  if (op.finished) return;
  op.finished = true;
  if (op.timer) g_source_remove(op.timer);
  op.timer = 0;
  if (auto finish = std::move(op.finish)) finish(op);
}

gboolean OnTimer(gpointer data) {
  Op& op = **static_cast<OpPtr*>(data);
  op.timer = 0;  // this source ends now
  Finish(op);
  return G_SOURCE_REMOVE;
}

void ArmTimer(const OpPtr& op, int timeout_ms) {
  op->timer =
      g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(timeout_ms), OnTimer, Hold(op), Release);
}

// An answer known without the store still comes from the main loop, as every other.
void FinishSoon(const OpPtr& op) {
  if (op->timer) g_source_remove(op->timer);
  op->timer = g_idle_add_full(G_PRIORITY_DEFAULT, OnTimer, Hold(op), Release);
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
  Finish(*op);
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
  if (--op->pending == 0) Finish(*op);
}

bool AddFinish(WebKitCookieManager* m, GAsyncResult* r, GError** e) {
  return webkit_cookie_manager_add_cookie_finish(m, r, e) != FALSE;
}
bool DeleteFinish(WebKitCookieManager* m, GAsyncResult* r, GError** e) {
  return webkit_cookie_manager_delete_cookie_finish(m, r, e) != FALSE;
}

// Asks for every cookie; a store that is not there refuses.
void VisitAll(WebKitCookieManager* manager, const OpPtr& op, int timeout_ms) {
  if (!manager) {
    op->failed = true;
    FinishSoon(op);
    return;
  }
  ArmTimer(op, timeout_ms);
  webkit_cookie_manager_get_all_cookies(manager, nullptr, OnAllCookies, Hold(op));
}

}  // namespace

CookieStore::CookieStore(WebKitCookieManager* manager, int timeout_ms)
    : manager_(manager), timeout_ms_(timeout_ms) {}

CookieStore::~CookieStore() {
  if (!running_) return;
  running_->finish = nullptr;
  Finish(*running_);
}

WebKitCookieManager* CookieStore::Manager() {
  if (!manager_ && BrowserBootstrap::Context())
    manager_ = webkit_website_data_manager_get_cookie_manager(
        webkit_web_context_get_website_data_manager(BrowserBootstrap::Context()));
  return manager_;
}

std::shared_ptr<CookieStore::Op> CookieStore::Start() {
  // One operation at a time: one still running is ended without its continuation.
  if (running_) {
    running_->finish = nullptr;
    Finish(*running_);
  }
  running_ = std::make_shared<Op>();
  return running_;
}

void CookieStore::GetCookies(CookiesDone done) {
  OpPtr op = Start();
  op->finish = [done = std::move(done)](Op& o) {
    if (o.failed) {
      done({}, "cookie visit error.");
      return;
    }
    const std::time_t now = std::time(nullptr);
    std::vector<CookieRecord> cookies;
    for (SoupCookie* c : o.cookies) cookies.push_back(RecordOf(c, now));
    done(cookies, std::string());
  };
  VisitAll(Manager(), op, timeout_ms_);
}

void CookieStore::SetCookies(const std::string& url, const std::vector<CookieRecord>& cookies, SetDone done) {
  OpPtr op = Start();
  const size_t count = cookies.size();
  op->finish = [done = std::move(done), count](Op& o) {
    done(!o.failed && o.succeeded == static_cast<int>(count));
  };
  WebKitCookieManager* manager = Manager();
  GUri* uri = cookies.empty() || !manager ? nullptr : g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  const std::string host = uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  const bool secure_url = uri && g_strcmp0(g_uri_get_scheme(uri), "https") == 0;
  if (uri) g_uri_unref(uri);
  if (host.empty()) {
    op->failed = true;
    FinishSoon(op);
    return;
  }

  ArmTimer(op, timeout_ms_);
  for (const CookieRecord& r : cookies) {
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
    webkit_cookie_manager_add_cookie(
        manager, cookie, nullptr,
        [](GObject* s, GAsyncResult* res, gpointer d) { OnCookieChanged(AddFinish, s, res, d); }, Hold(op));
    soup_cookie_free(cookie);
  }
  if (op->pending == 0) FinishSoon(op);
}

void CookieStore::DeleteCookies(const std::vector<CookieRecord>& cookies, DeleteDone done) {
  OpPtr visit = Start();
  // The deletions get a time limit of their own once the cookies are listed.
  visit->finish = [this, listed = cookies, done = std::move(done)](Op& v) mutable {
    if (v.failed) {
      done("delete cookie visit error.");
      return;
    }
    OpPtr op = Start();
    op->finish = [done = std::move(done)](Op&) { done(std::string()); };
    for (SoupCookie* c : v.cookies) {
      bool match = false;
      for (const CookieRecord& r : listed)
        if (r.name == soup_cookie_get_name(c) && r.domain == soup_cookie_get_domain(c)) match = true;
      if (!match) continue;
      if (op->pending++ == 0) ArmTimer(op, timeout_ms_);
      webkit_cookie_manager_delete_cookie(
          manager_, c, nullptr,
          [](GObject* s, GAsyncResult* res, gpointer d) { OnCookieChanged(DeleteFinish, s, res, d); },
          Hold(op));
    }
    if (op->pending == 0) FinishSoon(op);
  };
  VisitAll(Manager(), visit, timeout_ms_);
}

}  // namespace velmora
