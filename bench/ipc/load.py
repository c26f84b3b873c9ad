#!/usr/bin/env python3
"""Queries under load in the real program folder: 10,000 queries in flight at once from
one page ("app/productname", then an echo through a service of the same page that
carries each query's own number), and 2,000 echo queries from each of three frames at
the same time. Every answer is checked: exactly one per query, the answer to its own
request; answers that overtake earlier queries are counted.

Anchor: the raw WebKit user-message round trip (../shared/anchors/webkit-ipc, built by
the ipc_bench target) with the same 10,000 in flight; the ratio is Velmora's
"app/productname" burst against it. Prints times, throughputs and the peak resident
memory of the host and of the page's web process.

    bench/ipc/load.sh [--reps 1]          BUILD_DIR=build by default
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))
from velmora_e2e import Harness  # noqa: E402


def status_kb(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def web_processes(parent):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            if int(stat[stat.rindex(")") + 2:].split()[1]) == parent and "WebKitWebProces" in stat:
                found.append(int(entry))
    return found


def run_velmora(h, app, a, name):
    with open(os.path.join(app, "app.config"), "w", encoding="utf-8") as f:
        json.dump({"productName": "Velmora", "productCode": "VelmoraLoadBench", "version": "1.0.0",
                   "url": {"bench": h.url("load_bench.html", name=name, burst=a.page, frames=a.frames,
                                          perframe=a.per_frame)}}, f)
    proc = h.start(app, env={"VELMORA_BENCH_CLOCK": "1"})
    try:
        h.wait_result(name + "-ready", timeout=60)
        webs = web_processes(proc.pid)
        base = {"host": status_kb(proc.pid, "VmRSS"), "web": max((status_kb(p, "VmRSS") or 0) for p in webs)}
        deadline = time.monotonic() + a.timeout
        while True:
            try:
                res = h.wait_result(name, timeout=1)
                break
            except TimeoutError:
                if proc.poll() is not None:
                    return {"error": "Velmora ended during the run, exit status %d" % proc.returncode}
                if time.monotonic() > deadline:
                    return {"error": "no result within %ds" % a.timeout}
        webs = web_processes(proc.pid)
        res["memory_kb"] = {"base": base, "peak": {"host": status_kb(proc.pid, "VmHWM"),
                                                   "web": max((status_kb(p, "VmHWM") or 0) for p in webs)}}
        return res
    finally:
        h.stop(proc)


def run_anchor(h, a):
    anchor_build = os.path.join(a.build, "bench", "ipc", "anchor")
    cmd = [os.path.join(anchor_build, "ui"), "--page", os.path.join(a.anchor_src, "bench.html"), "--variant", "A",
           "--size", "100", "--seq", "100", "--warm", "100", "--tput", str(a.page), "--inflight", str(a.page),
           "--timeout", str(a.timeout), "--ext-dir", os.path.join(anchor_build, "ext")]
    p = subprocess.run(cmd, env=h.env, capture_output=True, text=True)
    for line in p.stdout.splitlines():
        if line.startswith("{"):
            res = json.loads(line)
            res["peak_kb"] = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
            return res
    return {"error": "anchor gave no result, rc=%d: %s" % (p.returncode, p.stderr[-400:])}


def burst_line(label, r):
    if not r:
        return "  %-34s -" % label
    checks = "wrong %d, failures %d, duplicates %d, overtaken %d" % (
        r.get("wrong", 0), r.get("failures", 0), r.get("duplicates", 0), r.get("reordered", 0))
    return "  %-34s %8.0f ms %9.0f /s   %s" % (label, r["ms"], r["rps"], checks)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(REPO, "build"))
    ap.add_argument("--anchor-src", default=os.path.realpath(os.path.join(REPO, "..", "shared", "anchors", "webkit-ipc")))
    ap.add_argument("--reps", type=int, default=1)
    ap.add_argument("--page", type=int, default=10000, help="queries in flight from the one page")
    ap.add_argument("--frames", type=int, default=3)
    ap.add_argument("--per-frame", type=int, default=2000)
    ap.add_argument("--timeout", type=int, default=300)
    a = ap.parse_args()
    a.build = os.path.abspath(a.build)
    app_dir = os.path.join(a.build, "app")
    have_anchor = os.path.exists(os.path.join(a.build, "bench", "ipc", "anchor", "ui"))
    bad = 0
    with Harness(app_dir, pages_dirs=[os.path.join(HERE, "pages")]) as h:
        app = h.make_app(None)
        for rep in range(a.reps):
            anchor = run_anchor(h, a) if have_anchor else {"error": "no anchor built (ipc_bench target)"}
            res = run_velmora(h, app, a, "load-%d" % rep)
            print("rep %d: %d queries in flight from one page, then %d frames x %d at once" % (
                rep, a.page, a.frames, a.per_frame))
            if res.get("error"):
                print("  Velmora: ERROR " + res["error"][:400])
                bad += 1
                continue
            print(burst_line("app/productname, one page", res.get("productname")))
            print(burst_line("echo through a service, one page", res.get("echo")))
            frames = res.get("frames") or {}
            for f, r in sorted((frames.get("perFrame") or {}).items()):
                print(burst_line("echo, frame %s of %d (together)" % (f, a.frames), r))
            if frames.get("ms"):
                print("  %-34s %8.0f ms %9.0f /s" % ("all frames", frames["ms"], frames["rps"]))
            relay = res.get("relay") or {}
            print("  the service's persistent query: %s successes, %s of them overtaking a later relay" % (
                relay.get("n", "-"), relay.get("reordered", "-")))
            mem = res["memory_kb"]
            print("  peak resident memory: host %d MB (%d MB before the bursts), web process %d MB (%d MB before)" % (
                mem["peak"]["host"] / 1024, mem["base"]["host"] / 1024, mem["peak"]["web"] / 1024,
                mem["base"]["web"] / 1024))
            for r in [res.get("productname"), res.get("echo")] + list((frames.get("perFrame") or {}).values()):
                if not r or r.get("error") or r.get("wrong") or r.get("failures") or r.get("duplicates"):
                    bad += 1
            if anchor.get("error"):
                print("  anchor: " + anchor["error"][:300])
            else:
                t = anchor["tput"]
                print("  anchor, raw round trip, %d in flight: %8.0f ms %9.0f /s (order errors %s), peak %d MB" % (
                    a.page, t["total_ms"], t["rps"], anchor.get("order_errors", t.get("order_errors", "-")),
                    anchor["peak_kb"] / 1024))
                print("  ratio app/productname / raw round trip: %.2fx throughput" % (res["productname"]["rps"] / t["rps"]))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
