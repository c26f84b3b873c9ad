// W1/W2/W3 through the node-sqlite3 page module in a bare JavaScriptCore context, against
// the raw SQLite C API doing the same work and, when it is installed (setup_bs3.sh),
// better-sqlite3 on Node.js, all in one run. Every implementation runs in its own
// process, round robin, so none inherits another's SQLite or engine state; medians are
// printed with ratios.
//
// usage: sqlite_bench [N=200000] [REPS=3]
#include <JavaScriptCore/JavaScript.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "render/jsc/js_value.h"
#include "render/module_loader.h"
#include "render/modules/sqlite/sqlite_module.h"
#include "render/page_task.h"

namespace fs = std::filesystem;
using Results = std::map<std::string, double>;

namespace {

// Process CPU seconds: on a shared machine they vary far less than wall time.
double Now() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU seconds of the process's threads other than the calling one (the engine's
// compiler and collector threads when called from the script's thread), read from each
// thread's schedstat in nanoseconds.
double OtherThreadsCpu() {
  const std::string self = std::to_string(gettid());
  double total = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream stat(task.path() / "schedstat");
    double ns = 0;
    if (stat >> ns) total += ns * 1e-9;
  }
  return total;
}

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, err);
    std::exit(1);
  }
}

// W4 in C: the rows of workloads.js's w4row, built before the clock starts, 12 values
// bound per row. The seconds it took.
double RawW4(sqlite3* db, int n) {
  struct Cell {
    int type;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT or SQLITE_NULL
    double number;
    std::string text;
  };
  auto number = [](double d) {
    return Cell{d == static_cast<int64_t>(d) ? SQLITE_INTEGER : SQLITE_FLOAT, d, {}};
  };
  auto text = [](std::string t) { return Cell{SQLITE_TEXT, 0, std::move(t)}; };
  std::vector<std::array<Cell, 12>> rows;
  char buf[64];
  for (int i = 0; i < 5000; ++i) {
    std::array<Cell, 12> r;
    r[0] = number(i);
    std::snprintf(buf, sizeof buf, "2024-%02d-15", 1 + i % 12);
    r[1] = text(buf);
    r[2] = text("\xe8\xae\xb0");
    r[3] = text(std::to_string(i % 997));
    r[4] = text("\xe6\x91\x98\xe8\xa6\x81 \xe7\xac\xac" + std::to_string(i) + "\xe7\xac\x94");
    std::snprintf(buf, sizeof buf, "1001%02d", i % 50);
    r[5] = text(buf);
    r[6] = text("\xe5\xba\x93\xe5\xad\x98\xe7\x8e\xb0\xe9\x87\x91");
    r[7] = number(i * 1.25);
    r[8] = i % 7 == 0 ? Cell{SQLITE_NULL, 0, {}} : number(0);
    r[9] = text("RMB");
    r[10] = text(i % 3 == 0 ? "" : "\xe9\x83\xa8\xe9\x97\xa8:\xe9\x94\x80\xe5\x94\xae\xe9\x83\xa8");
    r[11] = number(i % 2 ? 2.5 : 0);
    rows.push_back(std::move(r));
  }
  Exec(db, "create table w4(c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11)");
  double t = Now();
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "insert into w4 values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &ins, nullptr);
  Exec(db, "begin");
  for (int i = 0; i < n; ++i) {
    const auto& r = rows[static_cast<size_t>(i % 5000)];
    for (int c = 0; c < 12; ++c) {
      const Cell& cell = r[static_cast<size_t>(c)];
      switch (cell.type) {
        case SQLITE_INTEGER: sqlite3_bind_int64(ins, c + 1, static_cast<int64_t>(cell.number)); break;
        case SQLITE_FLOAT: sqlite3_bind_double(ins, c + 1, cell.number); break;
        case SQLITE_TEXT:
          sqlite3_bind_text(ins, c + 1, cell.text.data(), static_cast<int>(cell.text.size()), SQLITE_STATIC);
          break;
        default: sqlite3_bind_null(ins, c + 1); break;
      }
    }
    if (sqlite3_step(ins) != SQLITE_DONE) std::exit(1);
    sqlite3_reset(ins);
  }
  Exec(db, "commit");
  sqlite3_finalize(ins);
  return Now() - t;
}

// The same work as the page script, prepared once, bound, stepped and reset in C.
// tuned: the run-time settings the module applies to its own connections (no memory
// statistics, no connection mutex, a 16 MB page cache), so the module's overhead over
// SQLite shows apart from what those settings gain.
Results RawC(const std::string& path, int n, bool tuned) {
  fs::remove(path);
  if (tuned) sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db,
                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | (tuned ? SQLITE_OPEN_NOMUTEX : 0), nullptr);
  if (tuned) Exec(db, "pragma cache_size = -16000");
  Exec(db, "create table t(id INTEGER, code TEXT, name TEXT, amount REAL, qty INTEGER, memo TEXT)");
  Results r;
  sqlite3_stmt* ins = nullptr;
  double t = Now();
  sqlite3_prepare_v2(db, "insert into t(id, code, name, amount, qty, memo) values (?, ?, ?, ?, ?, ?)", -1,
                     &ins, nullptr);
  Exec(db, "begin");
  char code[32], name[64], memo[32];
  for (int i = 0; i < n; ++i) {
    int code_len = std::snprintf(code, sizeof code, "C%d", i);
    int name_len = std::snprintf(name, sizeof name, "\xe7\xa7\x91\xe7\x9b\xae%08d", i);
    sqlite3_bind_int64(ins, 1, i);
    sqlite3_bind_text(ins, 2, code, code_len, SQLITE_STATIC);
    sqlite3_bind_text(ins, 3, name, name_len, SQLITE_STATIC);
    sqlite3_bind_double(ins, 4, i * 1.25);
    sqlite3_bind_int64(ins, 5, i % 100);
    if (i % 3 == 0) {
      sqlite3_bind_null(ins, 6);
    } else {
      int memo_len = std::snprintf(memo, sizeof memo, "m%d", i);
      sqlite3_bind_text(ins, 6, memo, memo_len, SQLITE_STATIC);
    }
    if (sqlite3_step(ins) != SQLITE_DONE) std::exit(1);
    sqlite3_reset(ins);
  }
  Exec(db, "commit");
  sqlite3_finalize(ins);
  r["w1"] = Now() - t;
  Exec(db, "create index t_id on t(id)");

  t = Now();
  sqlite3_stmt* all = nullptr;
  sqlite3_prepare_v2(db, "select id, code, name, amount, qty, memo from t", -1, &all, nullptr);
  long rows = 0, bytes = 0;
  double sum = 0;
  while (sqlite3_step(all) == SQLITE_ROW) {
    for (int c = 0; c < 6; ++c) {
      switch (sqlite3_column_type(all, c)) {
        case SQLITE_INTEGER: sum += static_cast<double>(sqlite3_column_int64(all, c)); break;
        case SQLITE_FLOAT: sum += sqlite3_column_double(all, c); break;
        case SQLITE_TEXT: bytes += sqlite3_column_bytes(all, c) + (sqlite3_column_text(all, c)[0] & 1); break;
        default: break;
      }
    }
    ++rows;
  }
  sqlite3_finalize(all);
  r["w2"] = Now() - t;

  t = Now();
  sqlite3_stmt* get = nullptr;
  sqlite3_prepare_v2(db, "select name, amount from t where id = ?", -1, &get, nullptr);
  long found = 0;
  Exec(db, "begin");
  for (int i = 0; i < n; ++i) {
    sqlite3_bind_int64(get, 1, (static_cast<long>(i) * 7919) % n);
    if (sqlite3_step(get) == SQLITE_ROW) {
      ++found;
      sum += sqlite3_column_double(get, 1) + sqlite3_column_bytes(get, 0);
    }
    sqlite3_reset(get);
  }
  Exec(db, "commit");
  sqlite3_finalize(get);
  r["w3"] = Now() - t;
  r["rows"] = static_cast<double>(rows);
  r["found"] = static_cast<double>(found);
  r["w4"] = RawW4(db, n);
  sqlite3_close(db);
  return r;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The process CPU seconds script took; other, when given, gets the part of them that
// threads other than the script's used.
double EvalTimed(JSGlobalContextRef ctx, const std::string& script, double* value, double* other = nullptr) {
  velmora::jsc::JsString s = velmora::jsc::JsString::FromUtf8(script);
  JSValueRef exception = nullptr;
  double others = other ? OtherThreadsCpu() : 0;
  double t = Now();
  JSValueRef v = JSEvaluateScript(ctx, s.get(), nullptr, nullptr, 1, &exception);
  double elapsed = Now() - t;
  if (other) *other = OtherThreadsCpu() - others;
  if (exception) {
    std::fprintf(stderr, "%s: %s\n", script.c_str(), velmora::jsc::ExceptionText(ctx, exception).c_str());
    std::exit(1);
  }
  if (value) *value = JSValueToNumber(ctx, v, nullptr);
  return elapsed;
}

Results Module(const std::string& path, int n) {
  fs::remove(path);
  velmora::render::ManualPageTaskQueue queue;
  JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
  Results r;
  {
    velmora::render::ModuleLoader loader(velmora::render::ModuleEnvironment{queue, nullptr, {}});
    loader.Register<velmora::render::SqliteModule>();
    loader.OnContextCreated(ctx);
    EvalTimed(ctx,
              "var sqlite = cefRequire('node-sqlite3'); var N = " + std::to_string(n) + "; var DB_PATH = '" +
                  path + "';",
              nullptr);
    EvalTimed(ctx, ReadText(fs::path(VELMORA_BENCH_DIR) / "workloads.js"), nullptr);
    queue.RunPending();
    r["w1"] = EvalTimed(ctx, "w1()", nullptr, &r["w1_other"]);
    EvalTimed(ctx, "index()", nullptr);
    r["w2"] = EvalTimed(ctx, "w2()", &r["rows"], &r["w2_other"]);
    r["w3"] = EvalTimed(ctx, "w3()", &r["found"], &r["w3_other"]);
    EvalTimed(ctx, "w4rows()", nullptr);
    r["w4"] = EvalTimed(ctx, "w4()", &r["w4_rows"]);
    loader.OnContextReleased(ctx);
  }
  JSGlobalContextRelease(ctx);
  return r;
}

// Runs fn in a child process and reads its results back through a pipe.
template <class Fn>
Results InChild(Fn fn) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Results r = fn();
    std::string text;
    for (const auto& [k, v] : r) text += k + " " + std::to_string(v) + "\n";
    if (write(fds[1], text.data(), text.size()) < 0) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[512];
  ssize_t got;
  while ((got = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(got));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Results r;
  std::istringstream in(text);
  std::string k;
  double v;
  while (in >> k >> v) r[k] = v;
  return r;
}

// better-sqlite3's JSON line: {"w1":..,"w2":..,"w3":..,"rows":..,"found":..}
Results BetterSqlite3(const fs::path& node_dir, const std::string& path, int n) {
  std::string cmd = "NODE_PATH='" + (node_dir / "node_modules").string() + "' node '" +
                    (fs::path(VELMORA_BENCH_DIR) / "bench_bs3.js").string() + "' '" + path + "' " +
                    std::to_string(n);
  Results r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::string text;
  char buf[512];
  while (size_t got = std::fread(buf, 1, sizeof buf, p)) text.append(buf, got);
  pclose(p);
  for (const char* key : {"w1", "w2", "w3", "w1_other", "w2_other", "w3_other", "rows", "found"}) {
    auto at = text.find(std::string("\"") + key + "\":");
    if (at != std::string::npos) r[key] = std::atof(text.c_str() + at + std::strlen(key) + 3);
  }
  return r;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--module-only") {  // for profiling
    Results r =
        Module((fs::temp_directory_path() / "velmora_sqlite_profile.db").string(), std::atoi(argv[2]));
    std::printf("w1 %.3f w2 %.3f w3 %.3f\n", r["w1"], r["w2"], r["w3"]);
    return 0;
  }
  int n = argc > 1 ? std::atoi(argv[1]) : 200000;
  int reps = argc > 2 ? std::atoi(argv[2]) : 3;
  fs::path work = fs::temp_directory_path() / ("velmora_sqlite_bench_" + std::to_string(getpid()));
  fs::create_directories(work);
  std::string path = (work / "bench.db").string();
  fs::path node_dir = fs::path(VELMORA_BINARY_DIR) / "bench-node";
  bool with_bs3 = fs::exists(node_dir / "node_modules" / "better-sqlite3") &&
                  std::system("node --version > /dev/null 2>&1") == 0;

  std::map<std::string, std::map<std::string, std::vector<double>>> runs;
  for (int rep = 0; rep < reps; ++rep) {
    Results raw = InChild([&] { return RawC(path, n, false); });
    Results tuned = InChild([&] { return RawC(path, n, true); });
    Results mod = InChild([&] { return Module(path, n); });
    if (mod["rows"] != n || mod["found"] != n || raw["rows"] != n || raw["found"] != n ||
        mod["w4_rows"] != n) {
      std::fprintf(stderr, "check failed: rows %g/%g found %g/%g\n", mod["rows"], raw["rows"], mod["found"],
                   raw["found"]);
      return 1;
    }
    for (const char* w : {"w1", "w2", "w3", "w4"}) {
      runs["raw"][w].push_back(raw[w]);
      runs["tuned"][w].push_back(tuned[w]);
      runs["module"][w].push_back(mod[w]);
      runs["module_other"][w].push_back(mod[std::string(w) + "_other"]);
    }
    if (with_bs3) {
      Results bs3 = BetterSqlite3(node_dir, path, n);
      for (const char* w : {"w1", "w2", "w3"}) {
        runs["bs3"][w].push_back(bs3[w]);
        runs["bs3_other"][w].push_back(bs3[std::string(w) + "_other"]);
      }
    }
  }
  fs::remove_all(work);

  std::printf("SQLite %s, N = %d, medians of %d runs (process CPU seconds)\n", sqlite3_libversion(), n, reps);
  std::printf("%-40s %9s %9s %9s\n", "", "W1", "W2", "W3");
  auto row = [&](const char* label, const char* impl) {
    std::printf("%-40s", label);
    for (const char* w : {"w1", "w2", "w3"}) std::printf(" %9.3f", Median(runs[impl][w]));
    std::printf("\n");
  };
  auto ratio = [&](const char* label, const char* a, const char* b) {
    std::printf("%-40s", label);
    for (const char* w : {"w1", "w2", "w3"}) std::printf(" %9.2f", Median(runs[a][w]) / Median(runs[b][w]));
    std::printf("\n");
  };
  row("module (JavaScriptCore)", "module");
  row("raw C API", "raw");
  row("raw C API, the module's settings", "tuned");
  if (with_bs3) row("better-sqlite3 (Node.js)", "bs3");
  ratio("module / raw C (goal <= 2)", "module", "raw");
  ratio("module / raw C, the module's settings", "module", "tuned");
  // W4, the staging insert: rows per second of run(row, callback) against C.
  const double w4_module = Median(runs["module"]["w4"]), w4_raw = Median(runs["raw"]["w4"]),
               w4_tuned = Median(runs["tuned"]["w4"]);
  std::printf(
      "W4 run(array, callback), 12 mixed parameters: module %.0f rows/s (goal >= 600000), raw C %.0f, "
      "raw C with the module's settings %.0f; module / raw C %.2f (CPU seconds %.3f / %.3f)\n",
      n / w4_module, n / w4_raw, n / w4_tuned, w4_module / w4_raw, w4_module, w4_raw);
  if (with_bs3) {
    ratio("module / better-sqlite3 (goal W1,W3<=1, W2<=0.6)", "module", "bs3");
    // Where the two engines differ most: the CPU their compiler and collector threads add
    // beside the script's own thread (included in the figures above).
    std::printf("of which the engine's other threads:\n");
    row("  module (JavaScriptCore)", "module_other");
    row("  better-sqlite3 (Node.js)", "bs3_other");
  } else {
    std::printf("better-sqlite3 not installed: run bench/sqlite/setup_bs3.sh %s\n", VELMORA_BINARY_DIR);
  }
  return 0;
}
