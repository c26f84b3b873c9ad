// dump of a synthetic ledger against its anchor: the same tables exported with the
// sqlite3 shell in JSON mode and zipped with the zip command, in the same run. Then the
// peak resident memory of dumps of 100,000 and 1,000,000 vouchers, to show that memory
// follows a batch and not the table.
//
// usage: package_dump_bench [REPS=3]   (needs the sqlite3 and zip commands)
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engines/package/dump_database.h"

namespace fs = std::filesystem;

namespace {

void Exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", err);
    std::exit(1);
  }
}

std::string Range(long n) {
  return "with recursive r(i) as (select 1 union all select i + 1 from r where i < " + std::to_string(n) +
         ") ";
}

// The intermediate database a page would build: vouchers, title balances with 24 fields
// x 12 months of amounts, assistants with extension values, and the small tables.
void MakeLedger(const fs::path& path, long vouchers, bool with_balances) {
  fs::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  Exec(db, "pragma journal_mode = off; pragma synchronous = off; begin");
  Exec(db, "create table O_AccountSet(XID integer, name text, startYear integer, startPeriod integer)");
  Exec(db, "insert into O_AccountSet values(1, '示例账套', 2024, 1)");
  Exec(db, "create table O_Currency(XID integer, code text, name text, rate real)");
  Exec(db,
       "insert into O_Currency values(1, 'CNY', '人民币', 1), (2, 'USD', '美元', 7.1), (3, 'EUR', '欧元', "
       "7.8)");
  Exec(db, "create table O_AssistantType(XID integer, code text, name text)");
  Exec(db, Range(5) + "insert into O_AssistantType select i, 'T' || i, '类别' || i from r");
  Exec(db, "create table O_AssistantExtend(XID integer, typeCode text, key text, name text)");
  Exec(db, Range(10) +
               "insert into O_AssistantExtend select i, 'T' || (i % 5 + 1), 'k' || i, '扩展' || i from r");
  Exec(db, "create table O_Title(XID integer, code text, name text, direction integer, level integer)");
  Exec(db, "create table O_TitleBalance(XID integer, titleCode text, currency text)");
  Exec(db, "create table O_TitleBalanceAmount(PXID integer, code text, month, amount)");
  Exec(db, "create table O_Assistant(XID integer, typeCode text, code text, name text)");
  Exec(db, "create table O_AssistantExtValue(PXID integer, key text, value)");
  Exec(db,
       "create table O_Docs(XID integer, docDate text, docNo text, titleCode text, summary text, "
       "debit real, credit real, currency text, qty real, assistant text, memo text)");
  if (with_balances) {
    Exec(db,
         Range(20000) + "insert into O_Title select i, '1001' || i, '科目' || i, i % 2, i % 4 + 1 from r");
    Exec(db, Range(20000) + "insert into O_TitleBalance select i, '1001' || i, 'CNY' from r");
    Exec(db, "create temp table fields(name text)");
    Exec(db,
         "insert into fields values ('creditOpeningBalance'), ('debitOpeningBalance'), "
         "('fcurCreditOpeningBalance'), ('fcurDebitOpeningBalance'), ('quantityCreditOpeningBalance'), "
         "('quantityDebitOpeningBalance'), ('creditAmount'), ('debitAmount'), ('fcurCreditAmount'), "
         "('fcurDebitAmount'), ('quantityCreditAmount'), ('quantityDebitAmount'), ('creditEndBalance'), "
         "('debitEndBalance'), ('fcurCreditEndBalance'), ('fcurDebitEndBalance'), "
         "('quantityCreditEndBalance'), ('quantityDebitEndBalance'), ('creditYearTotalAmount'), "
         "('debitYearTotalAmount'), ('fcurCreditYearTotalAmount'), ('fcurDebitYearTotalAmount'), "
         "('quantityCreditYearTotalAmount'), ('quantityDebitYearTotalAmount')");
    Exec(db,
         "with recursive m(k) as (select 1 union all select k + 1 from m where k < 12) "
         "insert into O_TitleBalanceAmount select b.XID, f.name, m.k, round(b.XID * 1.25 + m.k * 0.01, 2) "
         "from O_TitleBalance b, temp.fields f, m");
    Exec(db, "create index amount_key on O_TitleBalanceAmount(PXID, code)");
    Exec(db,
         Range(5000) + "insert into O_Assistant select i, 'T' || (i % 5 + 1), 'A' || i, '客户' || i from r");
    Exec(db, Range(20000) +
                 "insert into O_AssistantExtValue select (i - 1) / 4 + 1, 'k' || (i % 4), "
                 "case i % 4 when 3 then null else '值' || i end from r");
    Exec(db, "create index ext_key on O_AssistantExtValue(PXID)");
  }
  Exec(db, Range(vouchers) +
               "insert into O_Docs select i, '2024-' || printf('%02d', i % 12 + 1) || '-15', "
               "'记-' || i, '1001' || (i % 20000 + 1), '收到货款 voucher ' || i, i * 1.25, 0, 'CNY', "
               "i % 7, 'A' || (i % 5000), case i % 3 when 0 then null else 'memo ' || i end from r");
  Exec(db, "commit");
  sqlite3_close(db);
}

struct Measure {
  double wall;
  double cpu;       // of the child processes
  long max_rss_kb;  // of the child process (the dump alone)
};

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// Runs fn in a child process: its wall time, its CPU time and its peak resident memory.
template <class Fn>
Measure InChild(Fn fn) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) _exit(fn() ? 0 : 1);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "child failed\n");
    std::exit(1);
  }
  return {wall, Seconds(usage.ru_utime) + Seconds(usage.ru_stime), usage.ru_maxrss};
}

bool Dump(const fs::path& db_path, const fs::path& dumps) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
  bool ok = velmora::package::DumpDatabase(db, "bench", dumps).IsOk();
  sqlite3_close(db);
  return ok;
}

// The anchor: every O_ table exported by the sqlite3 shell in JSON mode, then zipped.
bool Anchor(const fs::path& db_path, const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out / "json");
  const char* tables[] = {"O_AccountSet",         "O_Currency",      "O_Title",           "O_TitleBalance",
                          "O_TitleBalanceAmount", "O_AssistantType", "O_AssistantExtend", "O_Assistant",
                          "O_AssistantExtValue",  "O_Docs"};
  for (const char* t : tables) {
    std::string cmd = "sqlite3 -json '" + db_path.string() + "' 'select * from " + t + "' > '" +
                      (out / "json" / (std::string(t) + ".json")).string() + "'";
    if (std::system(cmd.c_str()) != 0) return false;
  }
  std::string zip = "cd '" + (out / "json").string() + "' && zip -q -r ../anchor.zip .";
  return std::system(zip.c_str()) == 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int reps = argc > 1 ? std::atoi(argv[1]) : 3;
  if (std::system("sqlite3 -version > /dev/null && zip -v > /dev/null") != 0) {
    std::fprintf(stderr, "needs the sqlite3 and zip commands\n");
    return 1;
  }
  fs::path work = fs::temp_directory_path() / ("velmora_dump_bench_" + std::to_string(getpid()));
  fs::create_directories(work);
  fs::path ledger = work / "ledger.db";
  std::printf("building the synthetic ledger (100,000 vouchers, 20,000 balances x 24 x 12 amounts)...\n");
  std::fflush(stdout);
  MakeLedger(ledger, 100000, true);

  std::vector<double> dump_wall, dump_cpu, anchor_wall, anchor_cpu;
  for (int i = 0; i < reps; ++i) {
    Measure d = InChild([&] { return Dump(ledger, work / "dumps"); });
    Measure a = InChild([&] { return Anchor(ledger, work / "anchor"); });
    dump_wall.push_back(d.wall);
    dump_cpu.push_back(d.cpu);
    anchor_wall.push_back(a.wall);
    anchor_cpu.push_back(a.cpu);
    fs::remove_all(work / "dumps");
  }
  std::printf("dump of the ledger, medians of %d runs     wall s    CPU s\n", reps);
  std::printf("  dump (package + zip)                   %8.3f %8.3f\n", Median(dump_wall), Median(dump_cpu));
  std::printf("  anchor (sqlite3 -json + zip)           %8.3f %8.3f\n", Median(anchor_wall),
              Median(anchor_cpu));
  std::printf("  dump / anchor (goal < 1)               %8.2f %8.2f\n",
              Median(dump_wall) / Median(anchor_wall), Median(dump_cpu) / Median(anchor_cpu));

  fs::remove(ledger);
  fs::remove_all(work / "anchor");
  long rss[2];
  long counts[2] = {100000, 1000000};
  for (int k = 0; k < 2; ++k) {
    fs::path db = work / ("docs" + std::to_string(counts[k]) + ".db");
    MakeLedger(db, counts[k], false);
    rss[k] = InChild([&] { return Dump(db, work / "dumps"); }).max_rss_kb;
    fs::remove_all(work / "dumps");
    fs::remove(db);
  }
  std::printf(
      "peak resident memory of a dump: 100,000 vouchers %ld kB, 1,000,000 vouchers %ld kB, "
      "difference %.1f MB (goal < 50)\n",
      rss[0], rss[1], static_cast<double>(rss[1] - rss[0]) / 1024.0);
  fs::remove_all(work);
  return 0;
}
