#!/usr/bin/env python3
"""End-to-end: the real Velmora under Xvfb + openbox with pages served on 127.0.0.1.

Checks the injected functions, the product name round trip (a Chinese name from a UTF-8
app.config), the unknown route, untrusted origins, the single instance and the start
without app.config."""
import json
import os
import socket
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e  # noqa: E402
from velmora_e2e import Harness  # noqa: E402

APP_DIR = None
NAME = "账套迁移助手"


def config(h, **extra):
    c = {"productName": NAME, "productCode": "VelmoraE2E", "version": "1.2.3",
         "url": {"bench": h.url("foundation.html", other=h.other_port)}}
    c.update(extra)
    return c


FILE_PAGE = """<!doctype html><meta charset="utf-8"><script>
fetch(%s, {method: 'POST', headers: {'Content-Type': 'application/json'},
           body: JSON.stringify({cefQuery: typeof window.cefQuery, cefQueryCancel: typeof window.cefQueryCancel,
                                 cefRequire: typeof window.cefRequire})});
</script>"""


class Foundation(unittest.TestCase):
    def test_page_functions_routes_and_trust(self):
        with Harness(APP_DIR) as h:
            canary = os.path.join(h.tmp, "canary")
            os.makedirs(canary)
            # Trusted origins that the untrusted page's origin only shares a prefix with:
            # "http://127.0.0.1:<other port>" starts with both.
            prefixes = ["http://127.0.0.1:%d" % (h.other_port // 10), "http://127.0.0.1"]
            cfg = config(h, security={"trustedOrigins": prefixes})
            cfg["url"]["bench"] = h.url("foundation.html", other=h.other_port, canary=canary)
            app = h.make_app(cfg)
            # A file page beside the program folder, whose path starts with the folder's
            # name: file URLs are trusted only inside the folder (the server page is one).
            sibling = app + "x"
            os.makedirs(sibling)
            with open(os.path.join(sibling, "page.html"), "w", encoding="utf-8") as f:
                f.write(FILE_PAGE % json.dumps("http://127.0.0.1:%d/result/untrusted-file" % h.port))
            cfg["url"]["server"] = "file://" + sibling + "/page.html"
            with open(os.path.join(app, "app.config"), "w", encoding="utf-8") as f:
                json.dump(cfg, f)
            proc = h.start(app)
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

                for where in ("iframe", "main", "file"):
                    r = h.wait_result("untrusted-" + where)
                    self.assertEqual(r, {"cefQuery": "undefined", "cefQueryCancel": "undefined",
                                         "cefRequire": "undefined"}, where)

                # A frame of the trusted origin inside the untrusted main page gets no
                # functions (a module it held would never ask the host, so the host's
                # refusal of such a browser's queries is not enough); the page cannot
                # reach into it either; nothing is done.
                inside = h.wait_result("inside-untrusted", timeout=60)
                self.assertEqual((inside["cefQuery"], inside["cefRequire"]), ("undefined", "undefined"))
                for request, answer in inside["answers"].items():
                    self.assertEqual(answer, {"code": -1, "message": "The query has been canceled"}, request)
                self.assertNotIn("dump", inside)
                self.assertEqual(h.wait_result("untrusted-reach"), {"cefQuery": "blocked", "cefRequire": "blocked"})
                self.assertTrue(os.path.isdir(canary))
                self.assertEqual(os.listdir(canary), [])
                self.assertIsNone(proc.poll(), "Velmora ended early")
            finally:
                h.stop(proc)

    def test_secrets_never_reach_the_output(self):
        with Harness(APP_DIR) as h:
            zip_path = os.path.join(h.tmp, "package.zip")
            with open(zip_path, "wb") as f:
                f.write(b"PK\x05\x06" + b"\0" * 18)
            closed = socket.socket()
            closed.bind(("127.0.0.1", 0))
            port = closed.getsockname()[1]
            closed.close()
            app = h.make_app(config(h))
            cfg = config(h)
            cfg["url"]["bench"] = h.url("secrets.html", closed=port, zip=zip_path)
            with open(os.path.join(app, "app.config"), "w", encoding="utf-8") as f:
                json.dump(cfg, f)
            # The wrapper's own line shows that the output is read at all.
            proc = h.start(app, wrapper=["sh", "-c", 'echo "output check" >&2; exec "$@"', "sh"])
            try:
                answers = h.wait_result("secrets", timeout=120)
                self.assertNotIn("no answer within 20 s", answers)
                self.assertEqual(h.stop(proc), 0)
            finally:
                h.stop(proc)
            self.assertIn("output check", h.log_lines())
            self.assertEqual(h.secret_lines(), [])

    def test_bundled_bench_page_in_a_copied_program_folder(self):
        with Harness(APP_DIR) as h:
            app = h.make_app(None)
            with open(os.path.join(APP_DIR, "app.config"), "rb") as f:
                bundled = json.loads(f.read().decode("utf-8"))
            report = "http://127.0.0.1:%d/result/" % h.port
            sep = "&" if "?" in bundled["url"]["bench"] else "?"
            bundled["url"]["bench"] += sep + "report=" + urllib.parse.quote(report, safe="")
            with open(os.path.join(app, "app.config"), "w", encoding="utf-8") as f:
                json.dump(bundled, f)
            proc = h.start(app)
            try:
                r = h.wait_result("bench-ready")
                # The title bar shows the program's icon, loaded.
                self.assertEqual(r, {"name": bundled["productName"],
                                     "exePath": os.path.realpath(app), "logo": "velmora.svg"})
            finally:
                h.stop(proc)

    def test_second_instance_shows_message_and_first_keeps_running(self):
        with Harness(APP_DIR) as h:
            # The first instance reads its configuration as UTF-16LE with a byte order mark.
            app = h.make_app(config(h), encoding="utf-16le-bom")
            first = h.start(app)
            try:
                # The window title is the product name: decoded from UTF-16LE correctly.
                windows = h.wait_window(name="^%s$" % NAME, pid=first.pid, timeout=20)
                self.assertTrue(windows)
                # Minimised, it comes back to the front when the program is started again.
                h.xdotool("windowminimize", "--sync", windows[0])
                self.assertFalse(h.windows(name="^%s$" % NAME, pid=first.pid))
                second = h.start(app)
                dialogs = h.wait_window(name="^提示$", pid=second.pid, timeout=20)
                self.assertTrue(dialogs, "no message box from the second instance")
                self.assertEqual(h.wait_window(name="^%s$" % NAME, pid=first.pid, timeout=10), windows,
                                 "the running window was not de-iconified")
                self.assertIsNone(second.poll())
                h.stop(second)
                self.assertIsNone(first.poll(), "the first instance ended")
                # With the box gone, the running window is the focused one.
                deadline = time.monotonic() + 5
                while h.xdotool("getactivewindow") != windows[0] and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertEqual(h.xdotool("getactivewindow"), windows[0])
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
            # A result that can no longer come fails at once, with the program's own lines.
            started = time.monotonic()
            with self.assertRaises(RuntimeError) as caught:
                h.wait_result("never", timeout=60)
            self.assertLess(time.monotonic() - started, 10)
            self.assertIn("ended with status %d" % proc.returncode, str(caught.exception))
            self.assertIn("Velmora: start-up stopped:", str(caught.exception))


if __name__ == "__main__":
    velmora_e2e.run_tests(globals())
