#!/usr/bin/env python3
"""A large ledger through the bench app, headless, the way a user migrates one: a
synthetic ledger in a local MariaDB (the sample template's data repeated until the
voucher lines reach the size asked for, every other dataset in the same proportion),
read through cursors into the page's intermediate SQLite database (a temporary file),
turned into the O_ tables and written as a standard package with dumpAsync.

The anchor, measured in the same run when --anchor is given: the bench app as it was
before cursors ("all" -> arrays in the page -> in-memory SQLite -> dump), its pages
taken from git at --anchor-rev.

For each size it prints the wall time of each step, rows per second end to end (rows
read from the source over read + write + dump), and the peak resident memory (VmHWM) of
the host and of the largest web process. The host's figure includes the MariaDB
driver's own copy of a result (Connector/ODBC before 3.1.17 holds a whole result): the
driver's share is measured on its own, with isql reading the voucher statement.

    python3 bench/ledger/run.py --app-dir build/app [--lines 200000 2000000] [--anchor]
                                [--limit [--sorted-source] [--repeat N]]

--limit also builds and runs the limit program (../shared/anchors/ledger-limit/limit.cpp,
linked with Velmora's own SQLite build from the build folder above --app-dir) against the
same server and statements, alternating with Velmora, and prints the ratios per step and in
all, and whether both packages hold the same zip entries (name, CRC-32, size).
--sorted-source puts MariaDB's in-memory sort settings before every statement of both.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import urllib.parse
import json
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from velmora_e2e import Harness  # noqa: E402
import ledger_template  # noqa: E402

SAMPLE = os.path.join(ROOT, "www", "samples", "sample-ledger-template.xlsx")
LIMIT_SOURCE = os.path.join(os.path.dirname(ROOT), "shared", "anchors", "ledger-limit", "limit.cpp")
# MariaDB sorts the voucher rows (wider than max_length_for_sort_data) through a file on
# disk unless told otherwise; with this prefix the sort stays in memory and the source is
# no longer the slowest part.
SORTED_PREFIX = "SET STATEMENT max_length_for_sort_data=8192, sort_buffer_size=536870912 FOR "
# The bench app's source statements (www/js/ledger.js DATASETS), as the limit runs them.
STATEMENTS = {
    "ledger": "select account_set, company, start_year, start_month, currency, code_structure, standard, taxpayer "
              "from ledger_info",
    "titles": "select * from title_balance order by 1",
    "assistants": "select * from assistant_item order by 1, 3",
    "assistantBalances": "select * from assistant_balance order by 1, 3, 5",
    "vouchers": "select * from voucher_line order by 1, 2, 3",
}
ANCHOR_FILES = ["www/bench.html", "www/js/app.js", "www/js/ledger.js", "www/js/native.js", "www/js/package.js",
                "www/js/sources.js"]


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def vm_hwm_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        for c in children.get(p, []):
            out.append(c)
            todo.append(c)
    return out


def cpu_seconds(path):
    """utime + stime of a /proc stat file (a process's counts include its ended threads)."""
    try:
        with open(path) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return None


def thread_cpu(pid, seen):
    """{thread id: (name, CPU seconds)} of a process's threads, those ended kept from seen."""
    out = dict(seen)
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return out
    for tid in tasks:
        secs = cpu_seconds("/proc/%d/task/%s/stat" % (pid, tid))
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                name = f.read().strip()
        except OSError:
            continue
        if secs is not None:
            out[int(tid)] = (name, secs)
    return out


def process_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


class PeakWatcher:
    """Keeps the highest VmHWM seen of the host and of each of its web processes."""

    def __init__(self, pid):
        self.pid = pid
        self.host = 0
        self.web = {}
        self.cpu = {}     # web process -> [all threads, main thread] CPU seconds, last seen
        self.cpu_at_mark = {}
        self.threads = {}  # web process -> {thread id: (name, CPU seconds)}, last seen
        self.threads_at_mark = {}
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            self.host = max(self.host, vm_hwm_kb(self.pid))
            for child in descendants(self.pid):
                if process_name(child).startswith("WebKitWebProces"):
                    self.web[child] = max(self.web.get(child, 0), vm_hwm_kb(child))
                    whole = cpu_seconds("/proc/%d/stat" % child)
                    main = cpu_seconds("/proc/%d/task/%d/stat" % (child, child))
                    if whole is not None and main is not None:
                        self.cpu[child] = [whole, main]
                    self.threads[child] = thread_cpu(child, self.threads.get(child, {}))
            self._stop.wait(0.2)

    def mark(self):
        """From here on the web processes' CPU counts."""
        self.cpu_at_mark = {p: list(v) for p, v in self.cpu.items()}
        self.threads_at_mark = {p: dict(v) for p, v in self.threads.items()}

    def web_cpu(self):
        """CPU seconds since mark() of the busiest web process: (all threads, main thread,
        {thread name: seconds} of its other threads seen)."""
        best = (0.0, 0.0, {})
        for p, (whole, main) in self.cpu.items():
            w0, m0 = self.cpu_at_mark.get(p, (0.0, 0.0))
            if whole - w0 > best[0]:
                names = {}
                for tid, (name, secs) in self.threads.get(p, {}).items():
                    if tid != p:  # numbered threads of one kind (llvmpipe-0, -1, ...) together
                        kind = name.rstrip("0123456789").rstrip("-#") or name
                        names[kind] = names.get(kind, 0) + secs - self.threads_at_mark.get(p, {}).get(tid, (name, 0))[1]
                best = (whole - w0, main - m0, names)
        return best

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.host, max(self.web.values() or [0])


class Server:
    def __init__(self):
        started = subprocess.run(["bash", os.path.join(ROOT, "scripts", "mariadb-test-server.sh"), "start"],
                                 capture_output=True, text=True)
        if started.returncode != 0:
            sys.exit("no MariaDB test server: " + started.stdout + started.stderr)
        self.env = dict(line.split("=", 1) for line in started.stdout.split())

    def client(self, sql, capture=False):
        e = self.env
        return subprocess.run(["mariadb", "--no-defaults", "--protocol=TCP", "-h", "127.0.0.1", "-P",
                               e["MARIADB_TEST_PORT"], "-u", e["MARIADB_TEST_USER"], "-p" + e["MARIADB_TEST_PASSWORD"],
                               e["MARIADB_TEST_DATABASE"]], input=sql, capture_output=True, text=True, check=True)

    def stop(self):
        subprocess.run(["bash", os.path.join(ROOT, "scripts", "mariadb-test-server.sh"), "stop",
                        self.env["MARIADB_TEST_DIR"]], capture_output=True)


def seed(server, template, lines):
    """The template's datasets, each repeated lines / (template's lines) times."""
    server.client("DROP TABLE IF EXISTS ledger_info, title_balance, assistant_item, assistant_balance, voucher_line;\n"
                  + ledger_template.seed_sql(template))
    per = len(template["vouchers"])
    times = -(-lines // per)
    script = ["SET SESSION max_heap_table_size = 1024 * 1024 * 1024;"]
    # Every voucher line gets a number of its own ("12-3-2": template number, copy, line):
    # the statements sort by date, word and number only, and MariaDB leaves the order of
    # equal keys open; it differed between the limit's statements (text protocol) and
    # Velmora's (prepared), and from one run to the next, so the lines of a voucher came
    # in another order and the packages differed. Each line is then a voucher of its own
    # (line number 1); the write step's line numbering is checked by the tests instead.
    copies = {"voucher_line": "o.voucher_date, o.word, CONCAT(o.number, '-', s.seq, '-', o.line), o.summary, "
                              "o.title_code, o.title_name, o.debit, o.credit, o.fcur_amount, o.rate, o.quantity, "
                              "o.currency, o.assistant, o.price, o.maker"}
    lines_of = {"voucher_line": ", ROW_NUMBER() OVER () AS line"}
    for table in ("title_balance", "assistant_item", "assistant_balance", "voucher_line"):
        script += ["CREATE TABLE one_%s AS SELECT *%s FROM %s;" % (table, lines_of.get(table, ""), table),
                   "TRUNCATE %s;" % table,
                   "INSERT INTO %s SELECT %s FROM seq_1_to_%d s, one_%s o;" % (
                       table, copies.get(table, "o.*"), times, table),
                   "DROP TABLE one_%s;" % table]
    script.append("DELETE FROM voucher_line LIMIT %d;" % (per * times - lines))
    server.client("\n".join(script))
    counts = server.client("SELECT (SELECT COUNT(*) FROM title_balance), (SELECT COUNT(*) FROM assistant_item), "
                           "(SELECT COUNT(*) FROM assistant_balance), (SELECT COUNT(*) FROM voucher_line);").stdout
    return [int(v) for v in counts.split()[-4:]]


def driver_cache_kb(server, sql):
    """Peak RSS of isql reading the statement through the same driver: what the driver holds."""
    e = server.env
    conn = "DRIVER={MariaDB Unicode};SERVER=127.0.0.1;PORT=%s;DATABASE=%s;UID=%s;PWD=%s;CHARSET=utf8mb4;" % (
        e["MARIADB_TEST_PORT"], e["MARIADB_TEST_DATABASE"], e["MARIADB_TEST_USER"], e["MARIADB_TEST_PASSWORD"])
    run = subprocess.run(["/usr/bin/time", "-f", "%M", "isql", "-k", conn, "-b", "-q"], input=sql + "\n",
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(run.stderr.strip().splitlines()[-1])


# The owner indexes the bench app now creates before its package is written. Without
# them the package's per-owner lookups read their whole table each time, which makes
# the old path quadratic in the number of titles; the anchor gets them too, so the
# comparison is between the two ways of moving the rows.
ANCHOR_COMMIT = "check(function (cb) { db.exec('commit', cb); });"
ANCHOR_INDEXES = ("['create index a1 on O_TitleBalanceAmount (PXID, code)', "
                  "'create index a2 on O_AssistantBalanceAmount (PXID, code)', "
                  "'create index a3 on O_AssistantExtValue (PXID)'].forEach(function (sql) { "
                  "check(function (cb) { db.exec(sql, cb); }); });\n      ")


def pages_app(h, rev, add_indexes=False):
    """The program folder with the bench app's pages as they were at rev (the old path's
    with the owner indexes added when add_indexes)."""
    app = h.make_app(None)
    for path in ANCHOR_FILES:
        shown = subprocess.run(["git", "-C", ROOT, "show", "%s:%s" % (rev, path)], capture_output=True)
        if shown.returncode != 0 and path == "www/js/native.js":
            continue  # pages since the kit replaced the app's own wrapper (sdk/, in the program folder)
        shown.check_returncode()
        text = shown.stdout.decode("utf-8")
        if add_indexes and path.endswith("package.js"):
            if ANCHOR_COMMIT not in text:
                sys.exit("the anchor's package.js has no commit step to add the indexes before")
            text = text.replace(ANCHOR_COMMIT, ANCHOR_INDEXES + ANCHOR_COMMIT, 1)
        with open(os.path.join(app, path), "w", encoding="utf-8") as f:
            f.write(text)
    return app


def journey(h, app_dir, server, timeout, prefix="", keep=None):
    report = "http://127.0.0.1:%d/result/" % h.port
    e = server.env
    # No preview of the voucher statement: it would run the whole statement twice more
    # before the read (define and get; the driver reads a whole result in any case).
    plan = {"source": "db", "driver": "MySQL", "upload": False, "preview": False,
            "fields": {"Server": "127.0.0.1", "Port": e["MARIADB_TEST_PORT"], "Database": e["MARIADB_TEST_DATABASE"],
                       "User_Name": e["MARIADB_TEST_USER"], "Password": e["MARIADB_TEST_PASSWORD"]}}
    if prefix:
        plan["statements"] = {k: prefix + sql for k, sql in STATEMENTS.items()}
    url = "{app}/www/bench.html?report=%s&journey=%s" % (urllib.parse.quote(report, safe=""),
                                                         urllib.parse.quote(json.dumps(plan), safe=""))
    config = {"productName": "Velmora", "productCode": "VelmoraLedgerBench", "version": "1.0.0", "url": {"bench": url}}
    with open(os.path.join(app_dir, "app.config"), "w", encoding="utf-8") as f:
        json.dump(config, f, ensure_ascii=False)
    proc = h.start(app_dir)
    watcher = PeakWatcher(proc.pid)
    times = {}
    try:
        h.wait_result("journey-step", timeout=timeout)  # connected: the read starts
        t0 = time.monotonic()
        watcher.mark()
        outcome = {}
        for step in ("read", "write", "dump"):
            outcome[step] = h.wait_result("journey-" + step, timeout=timeout)
            times[step] = time.monotonic() - t0
            if "error" in outcome[step]:
                break
    finally:
        host, web = watcher.stop()
        h.stop(proc)
    zip_path = outcome.get("dump", {}).get("zip")
    entries = zip_entries(zip_path) if zip_path else None
    if zip_path and keep:
        shutil.copy(zip_path, keep)
    return outcome, times, host, web, watcher.web_cpu(), entries


def zip_entries(path):
    """Each entry of a zip: name -> (CRC-32, size)."""
    with zipfile.ZipFile(path) as z:
        return {i.filename: (i.CRC, i.file_size) for i in z.infolist()}


def build_limit(app_dir, work):
    """The limit program, linked with Velmora's own SQLite (the build folder's static copy)."""
    build = os.path.dirname(os.path.abspath(app_dir))
    subprocess.run(["cmake", "--build", build, "--target", "velmora_sqlite"], check=True, capture_output=True)
    archive = os.path.join(build, "third_party", "sqlite", "libvelmora_sqlite.a")
    exe = os.path.join(work, "limit")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "libmariadb", "libzip"], check=True,
                           capture_output=True, text=True).stdout.split()
    subprocess.run(["g++", "-std=c++20", "-O2", "-o", exe, "-I", os.path.join(ROOT, "third_party", "sqlite"),
                    LIMIT_SOURCE, archive] + flags + ["-lpthread", "-ldl", "-lm"], check=True)
    return exe


def run_limit(exe, server, work, prefix, keep=None):
    """One run of the limit: {step: (wall s, cpu s)}, peak RSS in kB, rows read, zip entries."""
    e = server.env
    out = os.path.join(work, "out")
    args = [exe, "--port", e["MARIADB_TEST_PORT"], "--user", e["MARIADB_TEST_USER"], "--password",
            e["MARIADB_TEST_PASSWORD"], "--database", e["MARIADB_TEST_DATABASE"], "--out", out]
    if prefix:
        args += ["--sql-prefix", prefix]
    os.makedirs(out, exist_ok=True)
    run = subprocess.run(["/usr/bin/time", "-f", "peak %M"] + args, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("limit failed: " + run.stdout + run.stderr)
    steps = {}
    records = 0
    for line in run.stdout.splitlines():
        parts = line.split()
        if parts and parts[0] in ("read", "write", "dump", "total"):
            steps[parts[0]] = (float(parts[1]), float(parts[4]))
        if parts and parts[0] == "dump":
            records = int(parts[parts.index("records") + 1].rstrip(","))
    peak = int(run.stderr.strip().splitlines()[-1].split()[-1])
    if keep:
        shutil.copy(os.path.join(out, "limit_account.zip"), keep)
    return steps, peak, records, zip_entries(os.path.join(out, "limit_account.zip"))


def ratio(a, b):
    return "%.2f" % (a / b) if a and b else "-"


def _terminated(signum, frame):
    raise SystemExit("terminated")


def main():
    # A SIGTERM ends the run through the finally clauses: Velmora and the server stop.
    signal.signal(signal.SIGTERM, _terminated)
    ap = argparse.ArgumentParser()
    ap.add_argument("--app-dir", required=True)
    ap.add_argument("--lines", type=int, nargs="+", default=[200000, 2000000])
    ap.add_argument("--anchor", action="store_true", help="also run the bench app as it was before cursors")
    ap.add_argument("--anchor-rev", default="1465d34")
    ap.add_argument("--pages-rev", action="append", default=[],
                    help="also run the bench app's pages as they were at this revision (repeatable)")
    ap.add_argument("--timeout", type=int, default=3600)
    ap.add_argument("--no-driver", action="store_true", help="skip the isql measurement of the driver alone")
    ap.add_argument("--limit", action="store_true", help="also build and run the limit program, and compare")
    ap.add_argument("--sorted-source", action="store_true", help="MariaDB's sort in memory, for both")
    ap.add_argument("--repeat", type=int, default=1, help="runs per size (limit and Velmora alternate)")
    ap.add_argument("--keep-packages", metavar="DIR", help="copy every package made into DIR, to compare")
    args = ap.parse_args()
    template = ledger_template.read_template(SAMPLE)
    work = tempfile.mkdtemp(prefix="ledger-limit-")
    limit_exe = build_limit(args.app_dir, work) if args.limit else None
    server = Server()
    try:
        for lines in args.lines:
            counts = seed(server, template, lines)
            rows = 1 + sum(counts)
            driver = 0 if args.no_driver else driver_cache_kb(server, "select * from voucher_line order by 1, 2, 3")
            print("\n%d voucher lines: %d source rows (titles %d, assistants %d, assistant balances %d), "
                  "load %s" % (lines, rows, *counts[:3], load_average()), flush=True)
            print("  driver alone (isql reading the voucher statement): peak RSS %.0f MB" % (driver / 1024))
            runs = [("cursors + dumpAsync", lambda h: h.make_app(None))]
            for rev in args.pages_rev:
                runs.append(("pages at %s" % rev, lambda h, rev=rev: pages_app(h, rev)))
            if args.anchor:
                runs.append(("before: all + dump", lambda h: pages_app(h, args.anchor_rev, add_indexes=True)))
            prefix = SORTED_PREFIX if args.sorted_source else ""
            limits = []
            for attempt in range(args.repeat):
                if limit_exe:
                    keep = os.path.join(args.keep_packages, "limit-%d-%d.zip" % (lines, attempt)) if args.keep_packages else None
                    steps, peak, records, limit_zip = run_limit(limit_exe, server, work, prefix, keep)
                    limits.append((steps, peak, records, limit_zip))
                    print("  %-20s read %.1f s, write %.1f s, dump %.1f s, all %.1f s (cpu %.1f s); %.0f rows/s; "
                          "peak RSS %.0f MB; load %s" % (
                              "limit", steps["read"][0], steps["write"][0], steps["dump"][0], steps["total"][0],
                              steps["total"][1], rows / steps["total"][0], peak / 1024, load_average()), flush=True)
                for name, make in runs:
                    # A harness of its own per run: the page's reports of one run never answer
                    # the waits of the next.
                    with Harness(os.path.abspath(args.app_dir)) as h:
                        keep = os.path.join(args.keep_packages, "%s-%d-%d.zip" % (
                            name.split()[0], lines, attempt)) if args.keep_packages else None
                        outcome, times, host, web, cpu, entries = journey(h, make(h), server, args.timeout, prefix, keep)
                    failed = [s for s in outcome if "error" in outcome[s]]
                    total = times.get("dump")
                    print("  %-20s read %s s, write %s s, dump %s s%s; %s rows/s; peak RSS host %.0f MB, "
                          "web process %.0f MB; web process CPU %.1f s, %.0f%% outside its main thread; load %s" % (
                              name, *("%.1f" % times[s] if s in times else "-" for s in ("read", "write", "dump")),
                              " (failed at %s: %s)" % (failed[0], outcome[failed[0]]["error"][:120]) if failed else "",
                              "%.0f" % (rows / total) if total and not failed else "-", host / 1024, web / 1024,
                              cpu[0], 100 * (cpu[0] - cpu[1]) / cpu[0] if cpu[0] else 0, load_average()), flush=True)
                    # The package writer's own thread (dumpAsync) is work, not rendering.
                    rendering = sum(v for k, v in cpu[2].items() if k != "velmora-dump")
                    print("    web process CPU outside its main thread without the package writer: %.1f s, %.0f%%" % (
                        rendering, 100 * rendering / cpu[0] if cpu[0] else 0))
                    busiest = sorted(cpu[2].items(), key=lambda kv: -kv[1])[:6]
                    print("    web process threads besides the main one: %s" % ", ".join(
                        "%s %.1f s" % (name, secs) for name, secs in busiest if secs >= 0.05), flush=True)
                    if not limit_exe or name != runs[0][0] or failed:
                        continue
                    steps, peak, records, limit_zip = limits[-1]
                    step = {"read": times["read"], "write": times["write"] - times["read"],
                            "dump": times["dump"] - times["write"]}
                    work_rows = {"read": rows, "write": rows, "dump": records}
                    for s in ("read", "write", "dump"):
                        print("    %-6s Velmora / limit %s (%.2f s / %.2f s); %.0f / %.0f %s/s" % (
                            s, ratio(step[s], steps[s][0]), step[s], steps[s][0], work_rows[s] / step[s],
                            work_rows[s] / steps[s][0], "records" if s == "dump" else "rows"))
                    print("    peak memory: host %.0f MB, web process %.0f MB, limit %.0f MB" % (
                        host / 1024, web / 1024, peak / 1024))
                    same = entries == limit_zip
                    if not same and entries is not None:
                        differ = sorted(set(entries) ^ set(limit_zip)) or sorted(
                            n for n in entries if entries[n] != limit_zip[n])
                        print("    entries that differ (%d): %s" % (len(differ), ", ".join(differ[:8])))
                    print("journey Velmora / limit: %s (read %s, write %s, dump %s); package identical: %s" % (
                        ratio(total, steps["total"][0]), ratio(step["read"], steps["read"][0]),
                        ratio(step["write"], steps["write"][0]), ratio(step["dump"], steps["dump"][0]),
                        "yes" if same else "no"), flush=True)
    finally:
        server.stop()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
