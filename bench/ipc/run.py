#!/usr/bin/env python3
"""Query round trip of the real program folder against the raw WebKit user-message
round trip, measured in one run on one display.

Velmora: a copy of <build>/app whose app.config opens pages/query_bench.html (served on
127.0.0.1 by the end-to-end harness); the page sends "app/productname" (or --request ROUTE) through cefQuery,
10,000 times one after another and 20,000 times with 1,000 in flight, timed with the
clock render.so injects when VELMORA_BENCH_CLOCK=1.

Raw round trip (the anchor): <build>/bench/ipc/anchor/ui with its extension, built from
../shared/anchors/webkit-ipc: page -> extension -> UI process -> extension -> page,
no router, variant A with 100-byte strings unless told otherwise.

Each repetition runs both, one after the other, on fresh processes; the ratios are
taken per repetition (the two runs of a repetition see about the same machine load)
and their median is printed with the medians of the figures.
"""
import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
from velmora_e2e import Harness  # noqa: E402


def cpu_ticks():
    with open("/proc/stat") as f:
        v = [int(x) for x in f.readline().split()[1:]]
    return sum(v), v[3] + v[4]


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def loadavg():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


class LoadMeter:
    """CPU cores busy with other processes' work while a run goes (machine-wide busy time
    minus the CPU of the processes this script waited for), and the load average."""

    def __enter__(self):
        self.load = loadavg()
        self.t0, self.i0 = cpu_ticks()
        self.c0 = children_cpu()
        self.w0 = time.time()
        return self

    def __exit__(self, *exc):
        t1, i1 = cpu_ticks()
        hz = os.sysconf("SC_CLK_TCK")
        wall = max(1e-6, time.time() - self.w0)
        busy = ((t1 - self.t0) - (i1 - self.i0)) / hz
        self.busy_cores = busy / wall
        self.other_cores = max(0.0, (busy - (children_cpu() - self.c0)) / wall)


def run_velmora(h, app, a, name):
    url_query = dict(name=name, seq=a.seq, tput=a.tput, inflight=a.inflight, warm=a.warm, request=a.request)
    # The page address goes into app.config; a fresh copy per run keeps runs apart.
    with open(os.path.join(app, "app.config"), "w", encoding="utf-8") as f:
        json.dump({"productName": "Velmora", "productCode": "VelmoraIpcBench", "version": "1.0.0",
                   "url": {"bench": h.url("query_bench.html", **url_query)}}, f)
    with LoadMeter() as m:
        proc = h.start(app, env={"VELMORA_BENCH_CLOCK": "1"})
        try:
            res = wait_while_running(h, proc, name, a.timeout)
        finally:
            h.stop(proc)
    res.update(load=m.load, other_cores=round(m.other_cores, 2), busy_cores=round(m.busy_cores, 2))
    return res


def wait_while_running(h, proc, name, timeout):
    """The page's result, or an error as soon as Velmora ends without one."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return h.wait_result(name, timeout=1)
        except TimeoutError:
            if proc.poll() is not None:
                return {"error": "Velmora ended during the run, exit status %d" % proc.returncode}
            if time.monotonic() > deadline:
                return {"error": "no result within %ds" % timeout}


def run_anchor(h, a, variant):
    cmd = [os.path.join(a.anchor_build, "ui"), "--page", os.path.join(a.anchor_src, "bench.html"),
           "--variant", variant, "--size", str(a.size), "--seq", str(a.seq), "--tput", str(a.tput),
           "--inflight", str(a.inflight), "--warm", str(a.warm), "--timeout", str(a.timeout),
           "--ext-dir", os.path.join(a.anchor_build, "ext")]
    with LoadMeter() as m:
        p = subprocess.run(cmd, env=h.env, capture_output=True, text=True)
    res = None
    for line in p.stdout.splitlines():
        if line.startswith("{"):
            res = json.loads(line)
    if res is None:
        res = {"error": "anchor gave no result, rc=%d: %s" % (p.returncode, p.stderr[-400:])}
    res.update(load=m.load, other_cores=round(m.other_cores, 2), busy_cores=round(m.busy_cores, 2))
    return res


def figures(res):
    seq, tput = res.get("seq") or {}, res.get("tput") or {}
    return seq.get("p50_us"), seq.get("p99_us"), seq.get("rps") or (
        seq["n"] / (seq["total_ms"] / 1000) if seq.get("n") else None), tput.get("rps")


def fmt(x, pattern="%.1f"):
    return "-" if x is None else pattern % x


def line(label, res):
    p50, p99, seq_rps, rps = figures(res)
    err = res.get("error")
    extra = ""
    if "bad" in res:
        extra += " bad %d" % res["bad"]
    if res.get("failures"):
        extra += " failures %d" % res["failures"]
    if res.get("order_errors"):
        extra += " order_errors %d" % res["order_errors"]
    return "%-12s seq p50 %8s us  p99 %8s us  (%8s /s) | 1,000 in flight %9s /s | load %5.2f, other cores %4.2f%s%s" % (
        label, fmt(p50), fmt(p99), fmt(seq_rps, "%.0f"), fmt(rps, "%.0f"), res["load"], res["other_cores"], extra,
        ("  ERROR " + err[:300]) if err else "")


def median(xs):
    xs = [x for x in xs if x is not None]
    return statistics.median(xs) if xs else None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(REPO, "build"), help="the CMake build folder")
    ap.add_argument("--anchor-src", default=os.path.realpath(os.path.join(REPO, "..", "shared", "anchors", "webkit-ipc")))
    ap.add_argument("--request", default="app/productname",
                    help="the route the page queries, e.g. korvel/getCurrentPath (a pool job)")
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--seq", type=int, default=10000)
    ap.add_argument("--tput", type=int, default=20000)
    ap.add_argument("--inflight", type=int, default=1000)
    ap.add_argument("--warm", type=int, default=1000)
    ap.add_argument("--size", type=int, default=100, help="anchor payload in bytes")
    ap.add_argument("--anchor-variant", default="A", help="anchor mechanism: A (UTF-8 string) or A16 (UTF-16 code units)")
    ap.add_argument("--cpus", default="", help="pin everything (display, both programs) to these CPUs, e.g. 0")
    ap.add_argument("--nice", type=int, default=0, help="run everything at this nice value (negative needs root)")
    ap.add_argument("--timeout", type=int, default=300)
    ap.add_argument("--json", help="append every run as a JSON line to this file")
    a = ap.parse_args()
    a.build = os.path.abspath(a.build)
    a.anchor_build = os.path.join(a.build, "bench", "ipc", "anchor")
    app_dir = os.path.join(a.build, "app")
    for path in (os.path.join(app_dir, "Velmora"), os.path.join(app_dir, "render", "render.so"),
                 os.path.join(a.anchor_build, "ui"), os.path.join(a.anchor_build, "ext", "libbenchext.so"),
                 os.path.join(a.anchor_src, "bench.html")):
        if not os.path.exists(path):
            sys.exit("missing %s (cmake --build %s --target ipc_bench)" % (path, a.build))
    if a.cpus:
        os.sched_setaffinity(0, {int(c) for c in a.cpus.split(",")})
    if a.nice:
        os.nice(a.nice)

    print("query round trip: \"%s\" through cefQuery and the router, %d sequential, %d with %d in flight"
          % (a.request, a.seq, a.tput, a.inflight))
    print("anchor: raw WebKit user-message round trip, variant %s, %d-byte string; CPUs %s, nice %d, %d CPUs online"
          % (a.anchor_variant, a.size, a.cpus or "any", a.nice, os.cpu_count()))
    runs = []
    out = open(a.json, "a") if a.json else None
    with Harness(app_dir, pages_dirs=[os.path.join(HERE, "pages")]) as h:
        app = h.make_app(None)
        for rep in range(a.reps):
            # Alternate the order so neither side always runs first after an idle spell.
            order = ("velmora", "anchor") if rep % 2 == 0 else ("anchor", "velmora")
            pair = {}
            for who in order:
                if who == "velmora":
                    pair[who] = run_velmora(h, app, a, "ipc-%d" % rep)
                else:
                    pair[who] = run_anchor(h, a, a.anchor_variant)
                print("rep %d %s" % (rep, line(who, pair[who])), flush=True)
                if out:
                    out.write(json.dumps(dict(pair[who], who=who, rep=rep, cpus=a.cpus or "any")) + "\n")
                    out.flush()
            runs.append(pair)

    def ok(r):
        return not r.get("error") and r.get("seq") and r.get("tput")

    good = [p for p in runs if ok(p["velmora"]) and ok(p["anchor"])]
    print()
    if not good:
        print("no repetition finished on both sides")
        return 1
    rows = {}
    for who in ("velmora", "anchor"):
        f = [figures(p[who]) for p in good]
        rows[who] = [median([x[i] for x in f]) for i in range(4)]
    print("median of %d repetitions       seq p50 us   seq p99 us   1,000 in flight /s" % len(good))
    for who, label in (("velmora", "Velmora query"), ("anchor", "raw round trip")):
        p50, p99, _, rps = rows[who]
        print("  %-28s %10s   %10s   %18s" % (label, fmt(p50), fmt(p99), fmt(rps, "%.0f")))
    tput_ratios = [figures(p["velmora"])[3] / figures(p["anchor"])[3] for p in good]
    p50_ratios = [figures(p["velmora"])[0] / figures(p["anchor"])[0] for p in good]
    p99_ratios = [figures(p["velmora"])[1] / figures(p["anchor"])[1] for p in good]
    tr, pr, qr = median(tput_ratios), median(p50_ratios), median(p99_ratios)
    print("ratios Velmora / raw (median of per-repetition ratios; per repetition: %s)"
          % ", ".join("%.2fx/%.2fx" % (t, p) for t, p in zip(tput_ratios, p50_ratios)))
    print("  throughput %.2fx  (goal >= 0.70x: %s)" % (tr, "met" if tr >= 0.7 else "not met"))
    print("  p50 latency %.2fx  (goal <= 1.50x: %s)" % (pr, "met" if pr <= 1.5 else "not met"))
    print("  p99 latency %.2fx" % qr)
    print("load average during the runs: %.2f-%.2f; other processes used %.2f-%.2f cores" % (
        min(r[w]["load"] for r in runs for w in r), max(r[w]["load"] for r in runs for w in r),
        min(r[w]["other_cores"] for r in runs for w in r), max(r[w]["other_cores"] for r in runs for w in r)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
