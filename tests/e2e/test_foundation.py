#!/usr/bin/env python3
"""End-to-end: the real Velmora under Xvfb + openbox with pages served on 127.0.0.1.

Checks the injected functions, the product name round trip (a Chinese name from a UTF-8
app.config), the unknown route, untrusted origins, the single instance and the start
without app.config."""
import argparse
import json
import os
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from velmora_e2e import Harness  # noqa: E402

APP_DIR = None
NAME = "账套迁移助手"


def config(h, **extra):
    c = {"productName": NAME, "productCode": "VelmoraE2E", "version": "1.2.3",
         "url": {"bench": h.url("foundation.html", other=h.other_port)}}
    c.update(extra)
    return c


class Foundation(unittest.TestCase):
    def test_page_functions_routes_and_trust(self):
        with Harness(APP_DIR) as h:
            proc = h.start(h.make_app(config(h)))
            try:
                functions = h.wait_result("functions")
                for name in ("cefQuery", "cefQueryCancel", "cefRequire"):
                    r = functions[name]
                    self.assertEqual(r["type"], "function", name)
                    self.assertTrue(r["sameAfterAssign"], name)
                    self.assertFalse(r.get("deleteResult", False), name)
                    self.assertTrue(r["sameAfterDelete"], name)
                    self.assertTrue(r["sameAfterDefine"], name)

                answer = h.wait_result("productname")
                self.assertIn("\\u8d26", answer["raw"])  # every non-ASCII character escaped
                self.assertTrue(all(ord(c) < 128 for c in answer["raw"]), answer["raw"])
                self.assertEqual(answer["name"], NAME)

                unknown = h.wait_result("unknown")
                self.assertEqual(unknown, {"code": -1, "message": "The query has been canceled"})

                self.assertEqual(h.wait_result("taskOrder"), ["cb", "mt"] * 3)

                for where in ("iframe", "main"):
                    r = h.wait_result("untrusted-" + where)
                    self.assertEqual(r, {"cefQuery": "undefined", "cefQueryCancel": "undefined",
                                         "cefRequire": "undefined"}, where)
                self.assertIsNone(proc.poll(), "Velmora ended early")
            finally:
                h.stop(proc)

    def test_bundled_bench_page_in_a_copied_program_folder(self):
        with Harness(APP_DIR) as h:
            app = h.make_app(None)
            with open(os.path.join(APP_DIR, "app.config"), "rb") as f:
                bundled = json.loads(f.read().decode("utf-8"))
            report = "http://127.0.0.1:%d/result/bench" % h.port
            bundled["url"]["bench"] += "?report=" + urllib.parse.quote(report, safe="")
            with open(os.path.join(app, "app.config"), "w", encoding="utf-8") as f:
                json.dump(bundled, f)
            proc = h.start(app)
            try:
                r = h.wait_result("bench")
                self.assertEqual(r, {"reached": True, "name": bundled["productName"],
                                     "exePath": os.path.realpath(app)})
            finally:
                h.stop(proc)

    def test_second_instance_shows_message_and_first_keeps_running(self):
        with Harness(APP_DIR) as h:
            # The first instance reads its configuration as UTF-16LE with a byte order mark.
            app = h.make_app(config(h), encoding="utf-16le-bom")
            first = h.start(app)
            try:
                # The window title is the product name: decoded from UTF-16LE correctly.
                self.assertTrue(h.wait_window(name="^%s$" % NAME, pid=first.pid, timeout=20))
                second = h.start(app)
                dialogs = h.wait_window(name="^提示$", pid=second.pid, timeout=20)
                self.assertTrue(dialogs, "no message box from the second instance")
                self.assertIsNone(second.poll())
                h.stop(second)
                self.assertIsNone(first.poll(), "the first instance ended")
                self.assertTrue(h.windows(name="^%s$" % NAME, pid=first.pid))
            finally:
                h.stop(first)

    def test_without_app_config_ends_without_window(self):
        with Harness(APP_DIR) as h:
            proc = h.start(h.make_app(None))
            saw_window = False
            deadline = time.monotonic() + 20
            while proc.poll() is None and time.monotonic() < deadline:
                saw_window = saw_window or bool(h.windows(pid=proc.pid))
                time.sleep(0.05)
            self.assertIsNotNone(proc.poll(), "Velmora kept running without app.config")
            self.assertFalse(saw_window)
            self.assertNotEqual(proc.returncode, 0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--app-dir", required=True)
    args, rest = parser.parse_known_args()
    APP_DIR = args.app_dir
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
