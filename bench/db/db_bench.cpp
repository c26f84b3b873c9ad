// "korvel/database/all" over 200,000 rows x 8 columns of a throwaway MariaDB server,
// against two anchors measured in the same run: a raw ODBC fetch of the same rows with
// bound row-wise arrays, text fetched as Velmora fetches it (UTF-8, SQL_C_CHAR), and
// the mariadb command-line client in batch mode. A cursor read of the same rows in
// batches of 5,000 (what "korvel/database/fetch" does) is measured against "all", and
// "all" through MariaDB's ODBC driver (the path before the client library) too.
// With --preview, "korvel/database/get" of a 2,000,000-row table once, each way.
//
// The machine may be shared: the three are run round robin (the order rotating each
// round), medians are reported, and so is the load average. Peak memory is measured in
// a fresh child process per side, so neither inherits the other's heap.
//
//   db_bench [ROUNDS] [--preview]   (default 5 rounds)
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engines/db/db_cursor.h"
#include "engines/db/db_session.h"

namespace {

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double CpuSeconds(int who) {
  rusage ru{};
  getrusage(who, &ru);
  return Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
}

long MaxRssKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

std::string LoadAverage() {
  std::ifstream f("/proc/loadavg");
  std::string one, five, fifteen;
  f >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Timing {
  double wall = 0;
  double cpu = 0;  // of this process, or of the child processes for the client
};

Timing Measure(const std::function<void()>& fn, int who = RUSAGE_SELF) {
  const double c0 = CpuSeconds(who);
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), CpuSeconds(who) - c0};
}

// Peak resident growth (KB) of fn run once in a fresh child process; -1 on failure.
long ChildPeakGrowthKb(const std::function<void()>& fn) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const long before = MaxRssKb();
    fn();
    const long growth = MaxRssKb() - before;
    const ssize_t written = write(fds[1], &growth, sizeof growth);
    std::fflush(stdout);
    _exit(written == sizeof growth ? 0 : 1);
  }
  close(fds[1]);
  long growth = -1;
  if (pid < 0 || read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return growth;
}

size_t RawOdbcFetch(const std::string& conn_str, const std::string& sql) {
  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT st;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(conn_str.c_str())), SQL_NTS,
                   nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
  struct Row {
    SQLBIGINT id;
    SQLLEN id_i;
    SQLINTEGER n;
    SQLLEN n_i;
    double amount;
    SQLLEN amount_i;
    double ratio;
    SQLLEN ratio_i;
    // Up to four bytes a character and the terminator, as Velmora binds UTF-8 text.
    SQLCHAR name[64 * 4 + 1];
    SQLLEN name_i;
    SQLCHAR code[16 * 4 + 1];
    SQLLEN code_i;
    SQL_DATE_STRUCT d;
    SQLLEN d_i;
    SQL_TIMESTAMP_STRUCT ts;
    SQLLEN ts_i;
  };
  constexpr SQLULEN kRows = 1000;
  std::vector<Row> rows(kRows);
  SQLULEN fetched = 0;
  SQLSetStmtAttr(st, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0);
  SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRows), 0);
  SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
  SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  Row& r = rows[0];
  SQLBindCol(st, 1, SQL_C_SBIGINT, &r.id, 0, &r.id_i);
  SQLBindCol(st, 2, SQL_C_SLONG, &r.n, 0, &r.n_i);
  SQLBindCol(st, 3, SQL_C_DOUBLE, &r.amount, 0, &r.amount_i);
  SQLBindCol(st, 4, SQL_C_DOUBLE, &r.ratio, 0, &r.ratio_i);
  SQLBindCol(st, 5, SQL_C_CHAR, r.name, sizeof r.name, &r.name_i);
  SQLBindCol(st, 6, SQL_C_CHAR, r.code, sizeof r.code, &r.code_i);
  SQLBindCol(st, 7, SQL_C_TYPE_DATE, &r.d, 0, &r.d_i);
  SQLBindCol(st, 8, SQL_C_TYPE_TIMESTAMP, &r.ts, 0, &r.ts_i);
  size_t total = 0;
  while (SQL_SUCCEEDED(SQLFetchScroll(st, SQL_FETCH_NEXT, 0))) total += fetched;
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return total;
}

// The throwaway server goes with the benchmark; one that will not stop is said, not fatal.
void StopServer(const std::string& script, const std::string& dir) {
  if (std::system((script + " stop " + dir).c_str()) != 0)
    std::printf("db_bench: the test server did not stop\n");
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  bool preview = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--preview")
      preview = true;
    else
      rounds = std::max(1, std::atoi(argv[i]));
  }
  const std::string script = std::string(VELMORA_SOURCE_DIR) + "/scripts/mariadb-test-server.sh";
  FILE* p = popen((script + " start").c_str(), "r");
  std::map<std::string, std::string> env;
  char line[1024];
  while (p && fgets(line, sizeof line, p)) {
    std::string l(line);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    if (auto eq = l.find('='); eq != std::string::npos) env[l.substr(0, eq)] = l.substr(eq + 1);
  }
  int status = p ? pclose(p) : -1;
  if (status != 0) {
    std::printf("db_bench: no MariaDB server (mariadbd missing?), skipped\n");
    return 0;
  }
  const std::string port = env["MARIADB_TEST_PORT"], user = env["MARIADB_TEST_USER"],
                    pw = env["MARIADB_TEST_PASSWORD"], db = env["MARIADB_TEST_DATABASE"];
  const std::string client =
      "mariadb --no-defaults -h127.0.0.1 -P" + port + " -u" + user + " -p" + pw + " " + db;
  const std::string setup =
      client +
      " -e \"CREATE TABLE big (id BIGINT PRIMARY KEY, n INT, amount DECIMAL(18,2), ratio DOUBLE,"
      " name VARCHAR(64), code CHAR(16), d DATE, ts DATETIME) CHARACTER SET utf8mb4;"
      " INSERT INTO big SELECT seq, seq % 1000, seq * 1.25, seq / 7, CONCAT('客户 customer ', seq),"
      " CONCAT('C', seq), DATE_ADD('2000-01-01', INTERVAL seq % 9000 DAY),"
      " DATE_ADD('2000-01-01 08:00:00', INTERVAL seq MINUTE) FROM seq_1_to_200000;\"";
  if (std::system(setup.c_str()) != 0) {
    std::printf("db_bench: table setup failed\n");
    StopServer(script, env["MARIADB_TEST_DIR"]);
    return 1;
  }
  const std::string sql = "SELECT id, n, amount, ratio, name, code, d, ts FROM big";
  const std::string description = "{\"DriverID\":\"MySQL\",\"Server\":\"127.0.0.1\",\"Port\":" + port +
                                  ",\"Database\":\"" + db + "\",\"User_Name\":\"" + user +
                                  "\",\"Password\":\"" + pw + "\"}";
  const std::string conn_str = "DRIVER={MariaDB Unicode};SERVER=127.0.0.1;PORT=" + port + ";DATABASE=" + db +
                               ";UID=" + user + ";PWD=" + pw + ";CHARSET=utf8mb4;";
  const std::string load_before = LoadAverage();

  size_t answer_size = 0;
  size_t raw_rows = 0;
  auto run_all = [&] {
    velmora::db::DbSession base;
    base.SetConfig(description);
    auto rows = base.All(sql);
    answer_size = rows.IsOk() ? rows.Value().size() : 0;
    if (!rows.IsOk()) std::printf("error: %s\n", rows.GetStatus().Message().c_str());
  };
  velmora::db::DbEngineSettings over_odbc;
  over_odbc.mysql_over_odbc = true;
  size_t odbc_answer_size = 0;
  auto run_all_odbc = [&] {
    velmora::db::DbSession base(over_odbc);
    base.SetConfig(description);
    auto rows = base.All(sql);
    odbc_answer_size = rows.IsOk() ? rows.Value().size() : 0;
    if (!rows.IsOk()) std::printf("error: %s\n", rows.GetStatus().Message().c_str());
  };
  auto run_raw = [&] { raw_rows = RawOdbcFetch(conn_str, sql); };
  size_t cursor_size = 0;
  size_t cursor_batches = 0;
  auto run_cursor = [&] {
    auto base = std::make_unique<velmora::db::DbSession>();
    base->PreferStreaming();
    base->SetConfig(description);
    auto result = base->OpenCursor(sql);
    if (!result.IsOk()) {
      std::printf("error: %s\n", result.GetStatus().Message().c_str());
      return;
    }
    velmora::db::DbCursor cursor(std::move(base), std::move(result).Value(), sql);
    std::string batch;
    cursor_size = cursor_batches = 0;
    for (;;) {
      // One batch's answer at a time, as the fetch route writes it.
      batch.assign("{\"rows\":[");
      const auto end = cursor.Fetch(5000, batch, nullptr);
      batch += "],\"done\":false}";
      cursor_size += batch.size();
      ++cursor_batches;
      if (!end.IsOk() || end.Value() != velmora::db::DbCursor::FetchResult::kRows) {
        if (!end.IsOk()) std::printf("error: %s\n", end.GetStatus().Message().c_str());
        break;
      }
    }
  };
  const std::string client_cmd = client + " --batch -e \"" + sql + "\" > /dev/null";
  auto run_client = [&] {
    if (std::system(client_cmd.c_str()) != 0) std::printf("error: the client failed\n");
  };

  // Memory first, in children, before this process has loaded any driver.
  const long all_kb = ChildPeakGrowthKb(run_all);
  const long raw_kb = ChildPeakGrowthKb(run_raw);
  const long cursor_kb = ChildPeakGrowthKb(run_cursor);
  const long all_odbc_kb = ChildPeakGrowthKb(run_all_odbc);

  std::vector<double> all_wall, all_cpu, raw_wall, raw_cpu, cli_wall, cli_cpu, per_round_raw, per_round_cli;
  std::vector<double> cur_wall, cur_cpu, per_round_cur, odbc_wall, odbc_cpu;
  for (int r = 0; r < rounds; ++r) {
    Timing t_all, t_raw, t_cli, t_cur, t_odbc;
    for (int k = 0; k < 5; ++k) {
      switch ((r + k) % 5) {
        case 0: t_all = Measure(run_all); break;
        case 1: t_raw = Measure(run_raw); break;
        case 2: t_cli = Measure(run_client, RUSAGE_CHILDREN); break;
        case 3: t_cur = Measure(run_cursor); break;
        case 4: t_odbc = Measure(run_all_odbc); break;
      }
    }
    odbc_wall.push_back(t_odbc.wall);
    odbc_cpu.push_back(t_odbc.cpu);
    cur_wall.push_back(t_cur.wall);
    cur_cpu.push_back(t_cur.cpu);
    per_round_cur.push_back(t_cur.wall / t_all.wall);
    all_wall.push_back(t_all.wall);
    all_cpu.push_back(t_all.cpu);
    raw_wall.push_back(t_raw.wall);
    raw_cpu.push_back(t_raw.cpu);
    cli_wall.push_back(t_cli.wall);
    cli_cpu.push_back(t_cli.cpu);
    per_round_raw.push_back(t_all.wall / t_raw.wall);
    per_round_cli.push_back(t_all.wall / t_cli.wall);
    std::printf(
        "round %d: all %.3f s (%.3f CPU), raw ODBC %.3f s (%.3f CPU), client %.3f s (%.3f CPU), "
        "cursor %.3f s (%.3f CPU), all over ODBC %.3f s (%.3f CPU)\n",
        r + 1, t_all.wall, t_all.cpu, t_raw.wall, t_raw.cpu, t_cli.wall, t_cli.cpu, t_cur.wall, t_cur.cpu,
        t_odbc.wall, t_odbc.cpu);
  }
  const std::string load_after = LoadAverage();

  std::printf("\nmedians of %d rounds, load average %s before, %s after\n", rounds, load_before.c_str(),
              load_after.c_str());
  std::printf("korvel/database/all:   %.3f s wall, %.3f s CPU, %zu bytes of answer\n", Median(all_wall),
              Median(all_cpu), answer_size);
  std::printf("raw ODBC bound arrays: %.3f s wall, %.3f s CPU (%zu rows)\n", Median(raw_wall),
              Median(raw_cpu), raw_rows);
  std::printf("mariadb --batch:       %.3f s wall, %.3f s CPU (client processes)\n", Median(cli_wall),
              Median(cli_cpu));
  std::printf("cursor, batches of 5000: %.3f s wall, %.3f s CPU, %zu batches, %zu bytes of answers\n",
              Median(cur_wall), Median(cur_cpu), cursor_batches, cursor_size);
  std::printf("ratio cursor / all   = %.2f wall (per round %.2f), %.2f CPU (goal <= 1.2)\n",
              Median(cur_wall) / Median(all_wall), Median(per_round_cur), Median(cur_cpu) / Median(all_cpu));
  std::printf("ratio all / raw ODBC = %.2f wall (per round %.2f), %.2f CPU (goal <= 1.3)\n",
              Median(all_wall) / Median(raw_wall), Median(per_round_raw), Median(all_cpu) / Median(raw_cpu));
  std::printf("ratio all / client   = %.2f wall (per round %.2f), %.2f CPU (goal < 1.0)\n",
              Median(all_wall) / Median(cli_wall), Median(per_round_cli), Median(all_cpu) / Median(cli_cpu));
  std::printf("all over ODBC:         %.3f s wall, %.3f s CPU, %zu bytes of answer (%s)\n", Median(odbc_wall),
              Median(odbc_cpu), odbc_answer_size,
              odbc_answer_size == answer_size ? "same size" : "SIZE DIFFERS");
  std::printf("ratio all / all over ODBC = %.2f wall, %.2f CPU\n", Median(all_wall) / Median(odbc_wall),
              Median(all_cpu) / Median(odbc_cpu));
  std::printf(
      "peak RSS growth: all %.1f MB for an answer of %.1f MB (beyond the answer %.1f MB); all over ODBC "
      "%.1f MB; the raw ODBC fetch alone %.1f MB (what the ODBC driver holds)\n",
      all_kb / 1024.0, answer_size / 1048576.0, all_kb / 1024.0 - answer_size / 1048576.0,
      all_odbc_kb / 1024.0, raw_kb / 1024.0);
  std::printf("peak RSS growth of the cursor read %.1f MB (one batch's answer is about %.1f MB)\n",
              cursor_kb / 1024.0,
              static_cast<double>(cursor_size) / static_cast<double>(cursor_batches) / 1048576.0);
  if (preview) {
    // A 2,000,000-row table previewed as a page previews one: its first row.
    const std::string lines =
        client +
        " -e \"CREATE TABLE voucher_lines (id BIGINT PRIMARY KEY, n INT, amount DECIMAL(18,2), ratio DOUBLE,"
        " name VARCHAR(64), code CHAR(16), d DATE, ts DATETIME) CHARACTER SET utf8mb4;"
        " INSERT INTO voucher_lines SELECT seq, seq % 1000, seq * 1.25, seq / 7, CONCAT('客户 customer ', "
        "seq),"
        " CONCAT('C', seq), DATE_ADD('2000-01-01', INTERVAL seq % 9000 DAY),"
        " DATE_ADD('2000-01-01 08:00:00', INTERVAL seq MINUTE) FROM seq_1_to_2000000;\"";
    if (std::system(lines.c_str()) != 0) {
      std::printf("preview: table setup failed\n");
    } else {
      const std::string get_sql = "SELECT * FROM voucher_lines";
      for (const bool odbc : {false, true}) {
        std::string first;
        auto get = [&] {
          velmora::db::DbSession base(odbc ? over_odbc : velmora::db::DbEngineSettings{});
          base.SetConfig(description);
          auto row = base.Get(get_sql);
          if (row.IsOk())
            first = std::move(row).Value();
          else
            std::printf("error: %s\n", row.GetStatus().Message().c_str());
        };
        const long kb = ChildPeakGrowthKb(get);
        const Timing t = Measure(get);
        std::printf(
            "get of 2,000,000 rows %s: %.3f s wall, %.3f s CPU, peak RSS growth %.1f MB, load %s: %s\n",
            odbc ? "over ODBC          " : "through the library", t.wall, t.cpu, kb / 1024.0,
            LoadAverage().c_str(), first.substr(0, 60).c_str());
      }
    }
  }
  StopServer(script, env["MARIADB_TEST_DIR"]);
  return 0;
}
