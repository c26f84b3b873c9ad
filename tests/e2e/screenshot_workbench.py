#!/usr/bin/env python3
"""Takes the documentation's screenshots of the workbench with the bundled bench page:
docs/workbench-max.png (maximised, as it starts) and docs/workbench-normal.png (after the
title bar's maximise/restore button). Needs xwd (x11-apps) and netpbm.

    python3 tests/e2e/screenshot_workbench.py --app-dir build/app --out docs
"""
import argparse
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from velmora_e2e import Harness  # noqa: E402


def shot(h, target, path):
    xwd = subprocess.run(["xwd", "-silent", "-nobdrs"] + target, env=h.env, capture_output=True, check=True).stdout
    pnm = subprocess.run(["xwdtopnm"], input=xwd, capture_output=True, check=True).stdout
    with open(path, "wb") as f:
        f.write(subprocess.run(["pnmtopng"], input=pnm, capture_output=True, check=True).stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app-dir", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    with open(os.path.join(args.app_dir, "app.config"), encoding="utf-8") as f:
        config = json.load(f)
    config["productName"] = "Velmora Workbench"
    with Harness(args.app_dir) as h:
        proc = h.start(h.make_app(config))
        wins = h.wait_window(name="^" + config["productName"] + "$", pid=proc.pid)
        if not wins:
            sys.exit("no workbench window")
        time.sleep(8)
        shot(h, ["-id", wins[0]], os.path.join(args.out, "workbench-max.png"))
        # The title bar's maximise/restore button: second from the right, 46 pixels wide.
        subprocess.run(["xdotool", "mousemove", str(1280 - 46 - 23), "18", "click", "1"], env=h.env, check=True)
        time.sleep(3)
        shot(h, ["-id", wins[0]], os.path.join(args.out, "workbench-normal.png"))
        h.stop(proc)


if __name__ == "__main__":
    main()
