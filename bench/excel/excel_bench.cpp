// excel_bench: reads the 30,001 x 20 benchmark sheet whole with the reader behind
// "korvel/commonExcelLoad" (.xlsx, its BIFF8 .xls copy and its Excel 95 BIFF5 copy),
// against, in the same run, the
// anchor probe (libzip + expat over the same sheet), openpyxl in read-only mode and
// SheetJS when they are installed. Prints medians and ratios to the probe.
//
// run: excel_bench [work folder]   (default: a folder under /tmp)
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engines/excel/grid_workbook_reader.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 5;

// Runs a shell command line, returning its standard output (nullopt on failure).
std::optional<std::string> Run(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (rc != 0) return std::nullopt;
  return out;
}

// Runs a script that makes a copy of the workbook with Debian's python3 (its packages
// are the ones installed; another python3 first on PATH may have none of them). False,
// with what the script said, when it fails.
bool MakeCopy(const std::string& script, const std::string& from, const std::string& to);

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

// The "time_ms: total=..." figure an anchor prints.
std::optional<double> AnchorMs(const std::string& cmd, std::string* checksum = nullptr) {
  auto out = Run(cmd + " 2>/dev/null");
  if (!out) return std::nullopt;
  size_t at = out->find("time_ms: total=");
  if (at == std::string::npos) return std::nullopt;
  if (checksum) {
    size_t c = out->find("checksum:");
    if (c != std::string::npos) *checksum = out->substr(c, out->find('\n', c) - c);
  }
  return std::atof(out->c_str() + at + 15);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct ReaderRun {
  double read = 0;    // file name + sheet index: the workbook read into Data
  double answer = 0;  // and Data written as the answer's JSON text
  size_t rows = 0;
  size_t bytes = 0;
};

ReaderRun RunReader(const std::string& path) {
  ReaderRun r;
  auto t0 = std::chrono::steady_clock::now();
  velmora::excel::GridWorkbookReader dm;
  velmora::Status read = dm.SetFileName(path);
  if (read.IsOk()) read = dm.SetSheetIndex(0);
  if (!read.IsOk()) {
    std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), read.Message().c_str());
    std::exit(1);
  }
  auto t1 = std::chrono::steady_clock::now();
  std::string json = dm.DataJson();
  auto t2 = std::chrono::steady_clock::now();
  r.read = std::chrono::duration<double, std::milli>(t1 - t0).count();
  r.answer = std::chrono::duration<double, std::milli>(t2 - t0).count();
  r.rows = dm.RowCount();
  r.bytes = json.size();
  return r;
}

std::optional<double> TimeAnchor(const std::string& cmd, int runs, std::string* checksum = nullptr) {
  std::vector<double> v;
  for (int i = 0; i < runs; ++i) {
    auto ms = AnchorMs(cmd, i == 0 ? checksum : nullptr);
    if (!ms) return std::nullopt;
    v.push_back(*ms);
  }
  return Median(v);
}

bool MakeCopy(const std::string& script, const std::string& from, const std::string& to) {
  const std::string cmd = "/usr/bin/python3 " + Quote(std::string(VELMORA_BENCH_DIR) + "/" + script) + " " +
                          Quote(from) + " " + Quote(to) + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (pclose(p) == 0 && fs::exists(to)) return true;
  std::printf("%s", out.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "velmora-excel-bench";
  fs::create_directories(work);
  const std::string xlsx = (work / "ledger.xlsx").string();
  const std::string xls = (work / "ledger.xls").string();
  const std::string xls95 = (work / "ledger95.xls").string();
  const std::string tools = VELMORA_BENCH_TOOLS;  // gen_xlsx and probe_xlsx
  if (!fs::exists(xlsx) && !Run(Quote(tools + "/gen_xlsx") + " " + Quote(xlsx) + " >/dev/null")) {
    std::fprintf(stderr, "cannot generate %s\n", xlsx.c_str());
    return 1;
  }
  if (!fs::exists(xls)) {
    std::printf("making the .xls copy with xlwt...\n");
    if (!MakeCopy("make_bench_xls.py", xlsx, xls))
      std::printf("  (no .xls copy: /usr/bin/python3 with python3-openpyxl and python3-xlwt is needed)\n");
  }

  if (!fs::exists(xls95)) {
    std::printf("making the Excel 95 copy...\n");
    if (!MakeCopy("make_bench_biff5.py", xlsx, xls95))
      std::printf("  (no Excel 95 copy: /usr/bin/python3 with python3-openpyxl is needed)\n");
  }

  // The probe and the reader take turns, so a busy machine slows all of them alike.
  const std::string probe_cmd = Quote(tools + "/probe_xlsx") + " expat " + Quote(xlsx);
  const bool have_xls = fs::exists(xls), have_xls95 = fs::exists(xls95);
  std::string checksum;
  std::vector<double> probe, x_read, x_answer, s_read, s_answer, f_read, f_answer;
  ReaderRun rx, rs, rf;
  for (int i = 0; i <= kRuns; ++i) {
    const auto p = AnchorMs(probe_cmd, i == 0 ? &checksum : nullptr);
    if (!p) {
      std::fprintf(stderr, "the probe did not run\n");
      return 1;
    }
    rx = RunReader(xlsx);
    if (have_xls) rs = RunReader(xls);
    if (have_xls95) rf = RunReader(xls95);
    if (i == 0) continue;  // warm-up
    probe.push_back(*p);
    x_read.push_back(rx.read);
    x_answer.push_back(rx.answer);
    s_read.push_back(rs.read);
    s_answer.push_back(rs.answer);
    f_read.push_back(rf.read);
    f_answer.push_back(rf.answer);
  }
  const double pm = Median(probe), xr = Median(x_read);
  std::printf("anchor probe (libzip + expat), median of %d: %.1f ms   %s\n", kRuns, pm, checksum.c_str());
  std::printf(
      ".xlsx reader: read %.1f ms (ratio %.2f to the probe), with the JSON answer %.1f ms (ratio %.2f); "
      "%zu rows, %zu bytes of JSON\n",
      xr, xr / pm, Median(x_answer), Median(x_answer) / pm, rx.rows, rx.bytes);
  if (have_xls)
    std::printf(
        ".xls reader:  read %.1f ms (ratio %.2f to the probe), with the JSON answer %.1f ms (ratio %.2f); "
        "%zu rows\n",
        Median(s_read), Median(s_read) / pm, Median(s_answer), Median(s_answer) / pm, rs.rows);
  if (have_xls95)
    std::printf(
        "Excel 95 reader: read %.1f ms (ratio %.2f to the probe), with the JSON answer %.1f ms (ratio %.2f); "
        "%zu rows\n",
        Median(f_read), Median(f_read) / pm, Median(f_answer), Median(f_answer) / pm, rf.rows);
  std::fflush(stdout);

  const std::string anchors = VELMORA_ANCHOR_DIR;
  if (auto py =
          TimeAnchor("/usr/bin/python3 " + Quote(anchors + "/bench_openpyxl.py") + " " + Quote(xlsx), 1))
    std::printf("openpyxl read-only: %.1f ms (%.2f x the probe; the .xlsx reader is %.1f x faster)\n", *py,
                *py / pm, *py / xr);
  else
    std::printf("openpyxl: not available\n");
  // SheetJS: the anchor's package.json pins "xlsx"; installed with npm into the work folder.
  const fs::path js = work / "sheetjs";
  if (!fs::exists(js / "node_modules" / "xlsx")) {
    fs::create_directories(js);
    fs::copy_file(anchors + "/package.json", js / "package.json", fs::copy_options::overwrite_existing);
    fs::copy_file(anchors + "/bench_sheetjs.js", js / "bench_sheetjs.js",
                  fs::copy_options::overwrite_existing);
    Run("cd " + Quote(js.string()) + " && npm install --silent >/dev/null 2>&1");
  }
  if (auto sj = TimeAnchor("node " + Quote((js / "bench_sheetjs.js").string()) + " " + Quote(xlsx), 3))
    std::printf("SheetJS: %.1f ms (%.2f x the probe; the .xlsx reader is %.1f x faster)\n", *sj, *sj / pm,
                *sj / xr);
  else
    std::printf("SheetJS: not available (npm install failed)\n");
  return 0;
}
