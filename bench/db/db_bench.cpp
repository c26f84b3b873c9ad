// "korvel/database/all" over 200,000 rows x 8 columns of a throwaway MariaDB server,
// against two anchors measured in the same run: a raw ODBC fetch of the same rows with
// bound row-wise arrays, and the mariadb command-line client in batch mode.
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engines/db/db_base.h"

namespace {

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Timing {
  double wall = 0;
  double cpu = 0;  // this process only
};

// Median wall time (and the CPU time of that run) of three runs.
Timing Measure(const std::function<void()>& fn, int runs = 3) {
  std::vector<Timing> times;
  for (int i = 0; i < runs; ++i) {
    const double c0 = CpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    fn();
    times.push_back({std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), CpuSeconds() - c0});
  }
  std::sort(times.begin(), times.end(), [](const Timing& a, const Timing& b) { return a.wall < b.wall; });
  return times[times.size() / 2];
}

long MaxRssKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

size_t RawOdbcFetch(const std::string& conn_str, const std::string& sql) {
  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT st;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(conn_str.c_str())), SQL_NTS, nullptr, 0,
                   nullptr, SQL_DRIVER_NOPROMPT);
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
  struct Row {
    SQLBIGINT id; SQLLEN id_i;
    SQLINTEGER n; SQLLEN n_i;
    double amount; SQLLEN amount_i;
    double ratio; SQLLEN ratio_i;
    SQLWCHAR name[65]; SQLLEN name_i;
    SQLWCHAR code[17]; SQLLEN code_i;
    SQL_DATE_STRUCT d; SQLLEN d_i;
    SQL_TIMESTAMP_STRUCT ts; SQLLEN ts_i;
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
  SQLBindCol(st, 5, SQL_C_WCHAR, r.name, sizeof r.name, &r.name_i);
  SQLBindCol(st, 6, SQL_C_WCHAR, r.code, sizeof r.code, &r.code_i);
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

}  // namespace

int main() {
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
  const std::string client = "mariadb --no-defaults -h127.0.0.1 -P" + port + " -u" + user + " -p" + pw + " " + db;
  const std::string setup =
      client + " -e \"CREATE TABLE big (id BIGINT PRIMARY KEY, n INT, amount DECIMAL(18,2), ratio DOUBLE,"
               " name VARCHAR(64), code CHAR(16), d DATE, ts DATETIME) CHARACTER SET utf8mb4;"
               " INSERT INTO big SELECT seq, seq % 1000, seq * 1.25, seq / 7, CONCAT('客户 customer ', seq),"
               " CONCAT('C', seq), DATE_ADD('2000-01-01', INTERVAL seq % 9000 DAY),"
               " DATE_ADD('2000-01-01 08:00:00', INTERVAL seq MINUTE) FROM seq_1_to_200000;\"";
  if (std::system(setup.c_str()) != 0) {
    std::printf("db_bench: table setup failed\n");
    std::system((script + " stop " + env["MARIADB_TEST_DIR"]).c_str());
    return 1;
  }
  const std::string sql = "SELECT id, n, amount, ratio, name, code, d, ts FROM big";
  const std::string description = "{\"DriverID\":\"MySQL\",\"Server\":\"127.0.0.1\",\"Port\":" + port +
                                  ",\"Database\":\"" + db + "\",\"User_Name\":\"" + user + "\",\"Password\":\"" + pw +
                                  "\"}";
  size_t answer_size = 0;
  const long rss_before = MaxRssKb();
  const Timing t_all = Measure([&] {
    velmora::db::TDBBase base;
    std::string msg;
    base.SetConfig(description, msg);
    answer_size = base.All(sql, msg).size();
    if (!msg.empty()) std::printf("error: %s\n", msg.c_str());
  });
  const long rss_after = MaxRssKb();
  size_t raw_rows = 0;
  const std::string conn_str = "DRIVER={MariaDB Unicode};SERVER=127.0.0.1;PORT=" + port + ";DATABASE=" + db +
                               ";UID=" + user + ";PWD=" + pw + ";CHARSET=utf8mb4;";
  const Timing t_raw = Measure([&] { raw_rows = RawOdbcFetch(conn_str, sql); });
  const Timing t_cli = Measure([&] { std::system((client + " --batch -e \"" + sql + "\" > /dev/null").c_str()); });
  std::printf("korvel/database/all: %.3f s wall, %.3f s CPU, %zu bytes of answer\n", t_all.wall, t_all.cpu,
              answer_size);
  std::printf("raw ODBC bound arrays: %.3f s wall, %.3f s CPU (%zu rows)\n", t_raw.wall, t_raw.cpu, raw_rows);
  std::printf("mariadb --batch: %.3f s wall\n", t_cli.wall);
  std::printf("ratio all / raw ODBC = %.2f wall, %.2f CPU (goal <= 1.3)\n", t_all.wall / t_raw.wall,
              t_all.cpu / t_raw.cpu);
  std::printf("ratio all / client   = %.2f wall (goal < 1.0)\n", t_all.wall / t_cli.wall);
  std::printf("peak RSS growth %.1f MB for an answer of %.1f MB\n", (rss_after - rss_before) / 1024.0,
              answer_size / 1048576.0);
  std::system((script + " stop " + env["MARIADB_TEST_DIR"]).c_str());
  return 0;
}
