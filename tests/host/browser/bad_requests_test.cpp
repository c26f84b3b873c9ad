// Every route of every host handler, registered as the host registers them, asked a
// table of bad requests through the real router: each query ends with exactly one
// answer, or waits only where a query is meant to wait (a persistent registration of the
// service relay, a relayed query until the service page answers it, a persistent
// main-bench query), and no handler answers a query twice or after passing it on.
//
// Nothing leaves the machine and nothing is started: HTTP goes to a proxy on a closed
// local port, PATH is an empty folder (korvel/run finds no program), the current
// folder, HOME and the XDG folders are scratch folders, the URL opener and the QR-login
// window are fakes, and without a display the dialog routes answer 9999 at once (their
// dialogs are not shown here).
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/json_text.h"
#include "common/utf8.h"
#include "engines/oss/oss_upload.h"
#include "framework/testing/fake_browser.h"
#include "framework/testing/manual_task_runner.h"
#include "handlers/db/db_handler.h"
#include "host/browser/query_handlers.h"
#include "jobs/request_envelope.h"
#include "router/query_router.h"
#include "router/router_messages.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::FakeBrowser;
using testing::ManualTaskRunnerScope;

constexpr const char* kServiceUri = "svc.bad";
// A whole request of a few MB, and members far beyond every fixed limit on the way
// (path and name lengths, the 2047 characters of a settings value, header sizes).
constexpr size_t kHugeRequest = 3u << 20;
constexpr size_t kHugeMember = 256u << 10;

// ---------------------------------------------------------------------------------
// What the handlers did with each query, seen through the callbacks they were given.

class Ledger {
 public:
  struct Entry {
    bool persistent = false;
    int successes = 0;
    int failures = 0;
    int after_failure = 0;      // answers given after the query had failed
    int answered_declined = 0;  // answers given by a handler that then passed the query on
  };

  void Seen(int64_t id, bool persistent) {
    std::lock_guard lock(mutex_);
    entries_[id].persistent = persistent;
    last_id_ = id;
  }
  void Answer(int64_t id, bool success) {
    std::lock_guard lock(mutex_);
    Entry& e = entries_[id];
    if (e.failures > 0) ++e.after_failure;
    (success ? e.successes : e.failures) += 1;
  }
  void Declined(int64_t id, int answers_before) {
    std::lock_guard lock(mutex_);
    Entry& e = entries_[id];
    if (e.successes + e.failures > answers_before) ++e.answered_declined;
  }
  int Answers(int64_t id) {
    std::lock_guard lock(mutex_);
    const Entry& e = entries_[id];
    return e.successes + e.failures;
  }
  int64_t LastId() {
    std::lock_guard lock(mutex_);
    return last_id_;
  }
  std::optional<Entry> Find(int64_t id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::mutex mutex_;
  std::map<int64_t, Entry> entries_;
  int64_t last_id_ = 0;
};

class CountingCallBack final : public QueryCallback {
 public:
  CountingCallBack(std::shared_ptr<Ledger> ledger, int64_t id, QueryCallbackPtr inner)
      : ledger_(std::move(ledger)), id_(id), inner_(std::move(inner)) {}
  void Success(std::string response) override {
    ledger_->Answer(id_, true);
    inner_->Success(std::move(response));
  }
  void Failure(int code, const std::string& message) override {
    ledger_->Answer(id_, false);
    inner_->Failure(code, message);
  }
  int32_t ContextId() const override { return inner_->ContextId(); }

 private:
  std::shared_ptr<Ledger> ledger_;
  int64_t id_;
  QueryCallbackPtr inner_;
};

// Stands in the router's list for a real handler and hands it a counting callback.
class CountingHandler final : public QueryHandler {
 public:
  CountingHandler(std::shared_ptr<Ledger> ledger, HandlerPtr inner)
      : ledger_(std::move(ledger)), inner_(std::move(inner)) {}
  bool OnQuery(const BrowserPtr& browser, const FramePtr& frame, int64_t id, const std::string& request,
               bool persistent, const QueryCallbackPtr& callback) override {
    ledger_->Seen(id, persistent);
    const int before = ledger_->Answers(id);
    auto counting = std::make_shared<CountingCallBack>(ledger_, id, callback);
    const bool claimed = inner_->OnQuery(browser, frame, id, request, persistent, counting);
    if (!claimed) ledger_->Declined(id, before);
    return claimed;
  }
  void OnQueryCanceled(const BrowserPtr& browser, const FramePtr& frame, int64_t id) override {
    inner_->OnQueryCanceled(browser, frame, id);
  }
  void OnContextReleased(int browser_id, int32_t context_id) override {
    inner_->OnContextReleased(browser_id, context_id);
  }

 private:
  std::shared_ptr<Ledger> ledger_;
  HandlerPtr inner_;
};

class FakeBench final : public MainBenchWindow {
 public:
  BenchWindowState WindowState() const override { return state_; }
  void CloseWindow() override {}
  void MinimizeWindow() override { state_ = BenchWindowState::kMinimized; }
  void MaximizeWindow() override { state_ = BenchWindowState::kMaximized; }
  void RestoreWindow() override { state_ = BenchWindowState::kNormal; }
  void BeginMove() override {}

 private:
  BenchWindowState state_ = BenchWindowState::kNormal;
};

// ---------------------------------------------------------------------------------
// The corpus. Request texts are built as UTF-8 with markers for what UTF-8 cannot
// carry and for the huge parts, then turned into the UTF-16 wire text with the markers
// replaced.

const std::vector<std::pair<std::u16string, std::u16string>>& Markers() {
  static const std::vector<std::pair<std::u16string, std::u16string>> kMarkers = {
      {u"~NUL~", std::u16string(1, u'\0')},            // a raw NUL on the wire
      {u"~HI~", std::u16string(1, char16_t(0xD800))},  // lone surrogates on the wire
      {u"~LO~", std::u16string(1, char16_t(0xDC00))},
      {u"~EHI~", u"\\ud800"},  // lone surrogates as JSON escapes
      {u"~ELO~", u"\\udc00"},
      {u"~HUGE~", std::u16string(kHugeRequest, u'x')},
      {u"~BIG~", std::u16string(kHugeMember, u'x')},
      {u"~BIGCJK~", std::u16string(kHugeMember, u'\u6c49')},
  };
  return kMarkers;
}

std::u16string Wire(const std::string& utf8) {
  std::u16string text = Utf8ToUtf16(utf8);
  if (utf8.find('~') == std::string::npos) return text;
  for (const auto& [marker, replacement] : Markers()) {
    for (size_t at = text.find(marker); at != std::u16string::npos;
         at = text.find(marker, at + replacement.size()))
      text.replace(at, marker.size(), replacement);
  }
  return text;
}

struct Case {
  std::string route;
  std::string what;
  std::string request;  // UTF-8 with markers
  bool persistent = false;
};

struct Route {
  std::string path;
  std::optional<Json> base;  // the data of a good request; none: the route takes none
};

// Values of the wrong type (or an odd value of the right one) for any member.
std::vector<std::pair<std::string, Json>> OddValues() {
  return {
      {"0", 0},
      {"-1", -1},
      {"2^31", 2147483648LL},
      {"int64 max", 9223372036854775807LL},
      {"int64 min", static_cast<long long>(-9223372036854775807LL - 1)},
      {"uint64 max", 18446744073709551615ULL},
      {"1e308", 1e308},
      {"-1e308", -1e308},
      {"1.5", 1.5},
      {"true", true},
      {"false", false},
      {"null", nullptr},
      {"[]", Json::array()},
      {"[1,\"a\",{}]", Json::array({1, "a", Json::object()})},
      {"{}", Json::object()},
      {"{a:{b:1}}", Json{{"a", Json{{"b", 1}}}}},
      {"\"\"", ""},
      {"\"str\"", "str"},
      {"\"..\"", ".."},
  };
}

// Variants of a string member: NUL and lone surrogates raw on the wire and as escapes,
// and a huge text.
std::vector<std::pair<std::string, std::string>> StringVariants(const std::string& v) {
  return {
      {"escaped NUL", v + std::string(1, '\0') + "tail"},
      {"raw NUL", v + "~NUL~tail"},
      {"raw NUL first", "~NUL~" + v},
      {"raw lone high surrogate", v + "~HI~"},
      {"raw lone low surrogate", "~LO~" + v},
      {"escaped lone high surrogate", v + "~EHI~"},
      {"escaped lone low surrogate", "~ELO~" + v},
      {"huge", v + "~BIG~"},
      {"huge multi-byte", v + "~BIGCJK~"},
  };
}

// The JSON pointers of every member of data, nested objects included.
void MemberPointers(const Json& value, const Json::json_pointer& at, std::vector<Json::json_pointer>& out) {
  if (!value.is_object()) return;
  for (const auto& [name, member] : value.items()) {
    const Json::json_pointer p = at / name;
    out.push_back(p);
    MemberPointers(member, p, out);
  }
}

std::string Data(const Json& data) { return JsonWrite(data, JsonEscape::kUtf8); }

std::vector<Case> CorpusFor(const Route& route) {
  std::vector<Case> cases;
  const std::string& path = route.path;
  auto add = [&](std::string what, std::string request, bool persistent = false) {
    cases.push_back({path, std::move(what), std::move(request), persistent});
  };
  const std::string good = route.base ? path + "?" + Data(*route.base) : path;

  // The envelope.
  add("good request", good);
  add("persistent", good, true);
  add("no data", path);
  add("lone ?", path + "?");
  add("two ?", path + "??" + (route.base ? Data(*route.base) : "{}"));
  for (const char* bad : {"{", "{\"a\":", "[1,", "{'a':}", "}{", "\"open", "nul", "{\"a\":1}}}", "/*", ",,,",
                          "{\"a\":\"\\u12\"}", "{\"a\":\"\\ud800\"}", "\xff\xfe{}", "{\"a\":1e99999}",
                          "{\"a\":-}", "{a:b:c}", "{\"a\" 1}", "~NUL~{}", "{~NUL~}"}) {
    add(std::string("malformed ") + bad, path + "?" + bad);
  }
  add("deep array nesting", path + "?" + std::string(200000, '['));
  {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "{\"a\":";
    add("deep object nesting", path + "?" + deep);
  }
  add("closed deep nesting", path + "?" + std::string(5000, '[') + std::string(5000, ']'));
  for (const auto& [what, value] : OddValues()) add("data " + what, path + "?" + Data(value));
  // The envelope of a few MB: read by the same code for every route of a handler, so
  // asked once per handler and once per route matched by a prefix. Members of a few
  // hundred KB below reach every route's own code.
  static const std::set<std::string> kHugeEnvelopeRoutes = {"",
                                                            "mainbench/state",
                                                            "app/productname",
                                                            std::string("#/service/handle/") + kServiceUri,
                                                            "#/service/resolve/1",
                                                            "#/service/reject/1",
                                                            kServiceUri,
                                                            "korvel/database/test",
                                                            "simplehttp/http.get"};
  const bool huge_envelope = kHugeEnvelopeRoutes.count(path) != 0;
  if (huge_envelope) add("huge data string", path + "?\"~HUGE~\"");

  // The members.
  if (route.base && route.base->is_object()) {
    std::vector<Json::json_pointer> members;
    MemberPointers(*route.base, Json::json_pointer(), members);
    for (const auto& member : members) {
      const std::string name = member.to_string();
      for (const auto& [what, value] : OddValues()) {
        Json data = *route.base;
        data[member] = value;
        add(name + " = " + what, path + "?" + Data(data));
      }
      {
        Json data = *route.base;
        data[member.parent_pointer()].erase(member.back());
        add(name + " missing", path + "?" + Data(data));
      }
      const Json& original = (*route.base)[member];
      const std::string text = original.is_string() ? original.get<std::string>() : JsonAsText(&original);
      for (const auto& [what, value] : StringVariants(text)) {
        Json data = *route.base;
        data[member] = value;
        add(name + " " + what, path + "?" + Data(data));
      }
    }
    Json unknown = *route.base;
    unknown["unknownMember"] = Json::array({1, 2});
    unknown["__proto__"] = Json::object();
    unknown[""] = "empty name";
    unknown["constructor"] = nullptr;
    add("unknown members", path + "?" + Data(unknown));
    std::string duplicated = Data(*route.base);
    if (duplicated.size() > 2) {
      duplicated.pop_back();
      for (const auto& [name, value] : route.base->items()) duplicated += ",\"" + name + "\":[[]]";
      add("duplicate members", path + "?" + duplicated + "}");
    }
    add("lenient spelling", path + "?{/*c*/'unknown':1,}");
  }

  // The path: every letter written in the other case one at a time, the whole path in
  // each case, and paths that only look alike.
  const std::string data = route.base ? "?" + Data(*route.base) : std::string();
  std::set<std::string> spellings;
  for (size_t i = 0; i < path.size(); ++i) {
    std::string p = path;
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (std::islower(c))
      p[i] = static_cast<char>(std::toupper(c));
    else if (std::isupper(c))
      p[i] = static_cast<char>(std::tolower(c));
    else
      continue;
    spellings.insert(p);
  }
  std::string upper = path, lower = path;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  spellings.insert(upper);
  spellings.insert(lower);
  spellings.erase(path);
  for (const std::string& p : spellings) add("path " + p, p + data);
  add("path + NUL", path + "~NUL~" + data);
  add("NUL + path", "~NUL~" + path + data);
  add("path + lone surrogate", path + "~HI~" + data);
  add("path + /", path + "/" + data);
  add("/ + path", "/" + path + data);
  add("blank + path", " " + path + data);
  add("path + blank", path + " " + data);
  if (huge_envelope) add("huge path", path + "~HUGE~" + data);
  return cases;
}

// ---------------------------------------------------------------------------------

// The tests are split by handler so that they can run side by side; each registers every
// handler and asks the routes of one.
std::string GroupOf(const std::string& path) {
  auto starts = [&](const char* prefix) { return path.rfind(prefix, 0) == 0; };
  if (path.empty()) return "NoRoute";
  if (starts("mainbench/")) return "MainBench";
  if (starts("app/")) return "App";
  if (starts("#/service/") || path == kServiceUri) return "ServiceRelay";
  if (starts("korvel/database/") || starts("korvel/oss/")) return "Database";
  if (starts("korvel/excel/") || path == "korvel/commonExcelLoad") return "Excel";
  if (starts("korvel/")) return "Files";
  if (starts("simplehttp/")) return "SimpleHttp";
  return "Unknown";
}

class BadRequests : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    // Before any thread of this process starts: the environment is read by libcurl and
    // by the program launcher from other threads later.
    scratch_ = std::make_unique<velmora::testing::TempFolder>();
    // Relative paths of the corpus ("..", "str") land in a folder of their own.
    fs::create_directories(*scratch_ / "cwd" / "a" / "b");
    fs::create_directories(*scratch_ / "empty-path");
    fs::create_directories(*scratch_ / "program");
    ASSERT_EQ(::chdir((*scratch_ / "cwd" / "a" / "b").c_str()), 0);
    ::setenv("PATH", (*scratch_ / "empty-path").c_str(), 1);
    // Nothing reaches the user's own folders.
    ::setenv("HOME", (*scratch_ / "home").c_str(), 1);
    for (const char* xdg : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
      ::setenv(xdg, (*scratch_ / "home" / xdg).c_str(), 1);
    for (const char* proxy : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"})
      ::setenv(proxy, "http://127.0.0.1:1", 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    oss::InitUploadLibraries();  // as the host does at start, before any thread of the pool
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::current_path("/", ec);
    scratch_.reset();
  }

  // Every route of every handler, with the data of a good request.
  static std::vector<Route> Routes() {
    const fs::path& s = scratch_->Path();
    {
      std::ofstream(s / "text.txt") << "line one\nline two\n";
      std::ofstream(s / "pkg.zip") << "not really a zip";
    }
    const std::string xls = std::string(VELMORA_SOURCE_DIR) + "/tests/engines/excel/fixtures/generic.xls";
    const Json connection = {
        {"DriverID", "MSAcc"},
        {"Database", std::string(VELMORA_SOURCE_DIR) + "/tests/engines/db/fixtures/typed_jet4.mdb"},
        {"SystemDB", "/nowhere/System.mda"}};
    const Json db = {{"connection", connection}, {"sql", "SELECT TOP 2 Name, City FROM People ORDER BY ID"}};
    const Json http = {{"url", "http://127.0.0.1:1/path?q=1"},
                       {"headers", {{"Content-Type", "application/json"}, {"X-Test", "1"}}},
                       {"data", "{\"a\":1}"},
                       {"connectTimeout", 2000},
                       {"readTimeout", 2000}};
    return {
        {"", std::nullopt},  // no route at all
        {"mainbench/state", Json::object()},
        {"mainbench/close", std::nullopt},
        {"mainbench/min", std::nullopt},
        {"mainbench/max", std::nullopt},
        {"mainbench/resize", std::nullopt},
        {"mainbench/move", std::nullopt},
        {"app/productname", std::nullopt},
        {"app/accountParam", std::nullopt},
        {"app/pathparam", std::nullopt},
        {"app/openurl", Json{{"url", "https://app.test/page"}}},
        {"app/openqrlogin", Json{{"host", "https://login.test/qr"}, {"url", "https://login.test/"}}},
        {std::string("#/service/handle/") + kServiceUri, std::nullopt},
        {"#/service/resolve/1", Json{{"query_id", 0}, {"response", Json{{"a", 1}}}}},
        {"#/service/reject/1", Json{{"query_id", 0}, {"code", 5}, {"message", "no"}}},
        {"#/service/aborted", Json{{"query_id", 0}}},
        {kServiceUri, Json{{"x", 1}}},
        {"korvel/database/test", Json{{"connection", connection}}},
        {"korvel/database/get", db},
        {"korvel/database/all", db},
        {"korvel/database/define", db},
        {"korvel/database/open", db},
        {"korvel/database/fetch", Json{{"cursor", "1"}, {"rows", 10}}},
        {"korvel/database/close", Json{{"cursor", "1"}}},
        {"korvel/database/select_file", Json{{"filter", "Access|*.mdb;*.mda"}}},
        {"korvel/oss/upload", Json{{"filename", (s / "pkg.zip").string()},
                                   {"body",
                                    {{"host", "http://127.0.0.1:1/"},
                                     {"accessid", "id"},
                                     {"policy", "p"},
                                     {"signature", "sig"},
                                     {"dir", "d/"},
                                     {"fileName", "pkg.zip"}}}}},
        {"korvel/excel/select", Json{{"filter", "Excel|*.xls;*.xlsx"}}},
        {"korvel/excel/load", Json{{"FileName", xls}, {"SheetName", "Sheet1"}}},
        {"korvel/unzip", Json{{"FileName", (s / "pkg.zip").string()}}},
        {"korvel/dir/del", Json{{"DirPath", (s / "no-such-folder").string()}}},
        {"korvel/txt/load", Json{{"FileName", (s / "text.txt").string()}}},
        {"korvel/dir/select", Json{{"title", "t"}, {"defaultDir", s.string()}}},
        {"korvel/getFileList", Json{{"path", s.string()}}},
        {"korvel/getCurrentPath", std::nullopt},
        {"korvel/run", Json{{"command", ""}, {"file", "no-such-program"}}},
        {"korvel/commonExcelLoad", Json{{"FileName", xls},
                                        {"MaxRows", 10},
                                        {"MaxCols", 5},
                                        {"AllowFirstColNull", false},
                                        {"SheetIndex", 0}}},
        {"korvel/userConfig/get", Json{{"itemName", "section"}, {"key", "key"}}},
        {"korvel/userConfig/set", Json{{"itemName", "section"}, {"key", "key"}, {"value", "v"}}},
        {"simplehttp/http.global/get", std::nullopt},
        {"simplehttp/http.global/set", Json{{"globalAgent", "agent"},
                                            {"maxConnectionCount", 4},
                                            {"connectTimeout", 2000},
                                            {"readTimeout", 2000}}},
        {"simplehttp/http.get", http},
        {"simplehttp/http.post", http},
    };
  }

  // May a query with this request still wait once everything else has been answered?
  static bool MayWait(const std::string& request, bool persistent) {
    const std::string path = RequestPath(request);
    if (path == kServiceUri) return true;  // relayed: waits for the service page
    if (!persistent) return false;
    return path == std::string("#/service/handle/") + kServiceUri || path.rfind("mainbench/", 0) == 0;
  }

  static std::unique_ptr<velmora::testing::TempFolder> scratch_;
};

std::unique_ptr<velmora::testing::TempFolder> BadRequests::scratch_;

struct Sent {
  std::string route;
  std::string what;
  bool persistent;
  bool may_wait;
  bool relayed;  // to the service registrations
  int64_t query_id;
};

std::string Brief(const std::u16string& text) {
  std::string s = Utf16ToUtf8(text.substr(0, 160));
  return text.size() > 160 ? s + "..." : s;
}

TEST_P(BadRequests, EveryQueryEndsWithOneAnswerThroughTheRealRouter) {
  ManualTaskRunnerScope ui;
  auto browser = std::make_shared<FakeBrowser>(7);
  auto router = HostQueryRouter::New(ui.get());
  ASSERT_TRUE(router);

  FakeBench bench;
  std::atomic<int> opened{0};  // the opener runs on pool threads
  int qr_logins = 0;
  QueryHandlerSetup setup;
  setup.ui_runner = ui.get();
  setup.main_bench = &bench;
  setup.facts =
      std::make_shared<AppFacts>(AppFacts{"Velmora", Json{{"a", 1}}, (*scratch_ / "program").string()});
  setup.url_opener = [&](const std::string&) { ++opened; };
  setup.qr_login_opener = [&](const Json&, const QueryCallbackPtr& callback) {
    ++qr_logins;
    callback->Failure(8888, "");  // the user closed the window
  };
  setup.files = {(*scratch_ / "program").string(), (*scratch_ / "work").string(), true};
  setup.http_engine = std::make_shared<http::SimpleHttpControl>(true);
  auto ledger = std::make_shared<Ledger>();
  for (const HandlerPtr& handler : MakeQueryHandlers(setup))
    ASSERT_TRUE(router->AddHandler(std::make_shared<CountingHandler>(ledger, handler), false));

  std::map<std::pair<int32_t, int32_t>, Sent> sent;
  std::map<std::pair<int32_t, int32_t>, std::vector<RouterAnswerMessage>> answers;
  std::set<int64_t> relayed_ids;  // client queries the service registrations were told of
  auto collect = [&] {
    for (auto& message : browser->TakeSent()) {
      auto parsed = ParseAnswerMessages(message.message);
      ASSERT_TRUE(parsed);
      for (auto& answer : *parsed) {
        auto* a = &answer;
        const auto key = std::make_pair(a->context_id, a->request_id);
        const auto it = sent.find(key);
        // A success of a registration carries a relayed client query.
        if (it != sent.end() && a->success && it->second.route.rfind("#/service/handle/", 0) == 0) {
          if (auto relayed = JsonParseStrict(Utf16ToUtf8(a->response)); relayed && relayed->is_object())
            relayed_ids.insert(JsonPathInt(*relayed, "query_id"));
        }
        // Keep answers short: some echo a huge request member.
        if (a->response.size() > 4096) a->response.resize(4096);
        if (a->error_message.size() > 4096) a->error_message.resize(4096);
        answers[key].push_back(std::move(*a));
      }
    }
  };
  int32_t next_request = 0;
  auto ask = [&](int32_t context, const Case& c) {
    const int32_t request_id = ++next_request;
    RouterQueryMessage q{1, true, context, request_id, Wire(c.request), c.persistent};
    ASSERT_TRUE(router->OnProcessMessageReceived(browser, ProcessId::kRenderer,
                                                 BuildQueryMessage(router->QueryMessageName(), q)));
    sent[{context, request_id}] = {c.route,
                                   c.what,
                                   c.persistent,
                                   MayWait(c.request, c.persistent),
                                   RequestPath(c.request) == kServiceUri,
                                   ledger->LastId()};
  };

  // The service page registers first, so relayed requests have somewhere to go.
  ask(1, Case{std::string("#/service/handle/") + kServiceUri, "registration",
              std::string("#/service/handle/") + kServiceUri, true});

  size_t total = 1;
  std::vector<Route> routes = Routes();
  std::erase_if(routes, [](const Route& r) { return GroupOf(r.path) != GetParam(); });
  ASSERT_FALSE(routes.empty());
  for (size_t r = 0; r < routes.size(); ++r) {
    for (const Case& c : CorpusFor(routes[r])) {
      ask(static_cast<int32_t>(r + 10), c);
      if (++total % 64 == 0) {
        ui->RunPending();
        collect();
      }
    }
  }

  // Everything that need not wait is answered, and the service page was told of every
  // relayed query.
  auto settled = [&] {
    collect();
    for (const auto& [key, s] : sent) {
      if (!s.may_wait && answers[key].empty()) return false;
      if (s.relayed && relayed_ids.count(s.query_id) == 0) return false;
    }
    return true;
  };
  EXPECT_TRUE(ui->RunUntil(settled, std::chrono::seconds(240)));
  ui->RunUntilIdle();
  collect();

  // The service page resolves every client query it was told of: each then has its one answer.
  for (int64_t id : relayed_ids) {
    ask(3, Case{"#/service/resolve/", "resolve",
                "#/service/resolve/?" + Data(Json{{"query_id", id}, {"response", "ok"}}), false});
  }
  EXPECT_TRUE(ui->RunUntil(settled, std::chrono::seconds(60)));
  for (const auto& [key, s] : sent) {
    if (s.route == kServiceUri && !s.persistent) {
      EXPECT_FALSE(answers[key].empty())
          << s.route << " | " << s.what << ": the relayed query was never resolved";
    }
  }

  // The page goes away: what still waits is cancelled with notice.
  router->CancelPending(nullptr, nullptr);
  ui->RunUntilIdle();
  collect();
  EXPECT_EQ(router->GetPendingCount(nullptr, nullptr), 0);

  std::map<std::string, int> per_route;
  for (const auto& [key, s] : sent) {
    const auto& got = answers[key];
    const std::string where = s.route + " | " + s.what + (s.persistent ? " (persistent)" : "");
    ++per_route[s.route];
    ASSERT_FALSE(got.empty()) << where << ": no answer";
    if (!s.persistent) {
      EXPECT_EQ(got.size(), 1u) << where << ": answered " << got.size() << " times, last "
                                << (got.back().success ? Brief(got.back().response)
                                                       : Brief(got.back().error_message));
    } else {
      // A persistent query: successes, then at most one failure that ends it.
      for (size_t i = 0; i + 1 < got.size(); ++i) EXPECT_TRUE(got[i].success) << where;
    }
    if (s.query_id != 0) {
      if (auto entry = ledger->Find(s.query_id)) {
        EXPECT_EQ(entry->answered_declined, 0) << where << ": answered by a handler that passed it on";
        EXPECT_EQ(entry->after_failure, 0) << where << ": answered after its failure";
        if (!entry->persistent) {
          EXPECT_LE(entry->successes + entry->failures, 1) << where << ": answered twice";
        }
      }
    }
    // A failure says what went wrong (the cancel and dialog-cancel codes aside).
    const auto& last = got.back();
    if (!last.success && last.error_code != 8888) {
      EXPECT_FALSE(last.error_message.empty())
          << where << ": failure " << last.error_code << " without a message";
    }
  }
  // The corpus reached every route of every handler.
  for (const Route& route : routes) EXPECT_GT(per_route[route.path], 20) << route.path;
  if (GetParam() == "App") {
    EXPECT_GT(qr_logins, 0);
  }
  std::printf(
      "bad requests to %s: %zu queries over %zu routes, %zu relayed, %d URLs opened by the fake opener\n",
      GetParam().c_str(), sent.size(), routes.size(), relayed_ids.size(), opened.load());

  setup.http_engine->Finalize();
}

INSTANTIATE_TEST_SUITE_P(Handlers, BadRequests,
                         ::testing::Values("NoRoute", "MainBench", "App", "ServiceRelay", "Database", "Excel",
                                           "Files", "SimpleHttp"),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

// The corpus names every route of every route table the host's handlers serve, each in
// a group: a route added to a table without its cases here fails.
using BadRequestRoutes = BadRequests;
TEST_F(BadRequestRoutes, CorpusCoversEveryRoute) {
  std::set<std::string> paths;
  for (const Route& route : Routes()) {
    paths.insert(route.path);
    EXPECT_NE(GroupOf(route.path), "Unknown") << route.path;
  }
  ManualTaskRunnerScope ui;
  FakeBench bench;
  QueryHandlerSetup setup;
  setup.ui_runner = ui.get();
  setup.main_bench = &bench;
  setup.facts = std::make_shared<AppFacts>();
  setup.http_engine = std::make_shared<http::SimpleHttpControl>(true);
  size_t tables = 0, served = 0;
  for (const HandlerPtr& handler : MakeQueryHandlers(setup)) {
    const auto* job_handler = dynamic_cast<const JobHandler*>(handler.get());
    if (!job_handler || job_handler->Routes().empty()) continue;
    ++tables;
    for (const BoundRoute& route : job_handler->Routes()) {
      ++served;
      EXPECT_EQ(paths.count(route.path), 1u) << route.path << ": served, but the corpus has no cases for it";
    }
  }
  // The handlers of the korvel, app, HTTP and main-bench routes serve tables.
  EXPECT_GE(tables, 4u);
  EXPECT_GT(served, 30u);
  setup.http_engine->Finalize();
}

}  // namespace
}  // namespace velmora
