#!/usr/bin/env python3
"""Takes the README's screenshots of a ledger migration with the bundled bench app: the
sample template read, previewed, written, dumped and uploaded to the local stand-in
storage, in the workbench's normal (restored) size, and the database form as it starts (maximised). Needs xwd (x11-apps) and netpbm.

    python3 tests/e2e/screenshot_journey.py --app-dir build/app --out docs
"""
import argparse
import json
import os
import subprocess
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "scripts"))
from velmora_e2e import Harness  # noqa: E402
from screenshot_workbench import shot  # noqa: E402
import demo_storage  # noqa: E402

STEPS = ["source", "preview", "write", "dump", "upload"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app-dir", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    with Harness(args.app_dir) as h:
        server, _ = demo_storage.serve(0, os.path.join(h.tmp, "storage"))
        report = "http://127.0.0.1:%d/result/" % h.port
        journey = {"source": "excel", "stepDelay": 6000, "previewTab": "vouchers"}
        url = "{app}/www/bench.html?grantUrl={bench.grantUrl}&report=%s&journey=%s" % (
            urllib.parse.quote(report, safe=""), urllib.parse.quote(json.dumps(journey), safe=""))
        config = {"productName": "Velmora", "productCode": "Velmora", "version": "1.0.0", "url": {"bench": url},
                  "bench": {"grantUrl": "http://127.0.0.1:%d/grant" % server.server_address[1]}}
        proc = h.start(h.make_app(config))
        wins = h.wait_window(name="^Velmora$", pid=proc.pid)
        if not wins:
            sys.exit("no workbench window")
        h.wait_result("bench-ready", timeout=60)
        # The title bar's maximise/restore button: the normal size is the one most people see.
        subprocess.run(["xdotool", "mousemove", str(1280 - 46 - 23), "18", "click", "1",
                        "mousemove", "640", "900"], env=h.env, check=True)
        for n, step in enumerate(STEPS, 1):
            h.wait_result("journey-step", timeout=120, count=n)
            time.sleep(3.0)
            shot(h, ["-id", wins[0]], os.path.join(args.out, "journey-%d-%s.png" % (n, step)))
        print(h.wait_result("journey", timeout=30))
        h.stop(proc)
        server.shutdown()

        # The database form, with the driver's own message for a server that is not there.
        journey = {"source": "db", "driver": "MySQL",
                   "fields": {"Server": "127.0.0.1", "Port": "1", "Database": "ledger", "User_Name": "kuaiji",
                              "Password": "******"}}
        url = "{app}/www/bench.html?report=%s&journey=%s" % (
            urllib.parse.quote(report, safe=""), urllib.parse.quote(json.dumps(journey), safe=""))
        proc = h.start(h.make_app(dict(config, url={"bench": url})))
        wins = h.wait_window(name="^Velmora$", pid=proc.pid)
        h.wait_result("journey", timeout=60, count=2)
        time.sleep(6)
        shot(h, ["-id", wins[0]], os.path.join(args.out, "journey-1-database.png"))
        h.stop(proc)


if __name__ == "__main__":
    main()
