#!/usr/bin/env python3
"""End-to-end: the borderless workbench and its main-bench routes, quick login with a
cookie file, the server benches (visible and off-screen) and the QR-login window."""
import argparse
import json
import shutil
import os
import subprocess
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from velmora_e2e import Harness, PAGES  # noqa: E402

APP_DIR = None
NAME = "账套迁移助手"
SERVER_TITLE = "服务工作台"


def config(h, bench, **extra):
    c = {"productName": NAME, "productCode": "VelmoraE2E", "version": "1.2.3", "url": {"bench": bench}}
    for key, value in extra.items():
        if isinstance(value, dict) and isinstance(c.get(key), dict):
            c[key].update(value)
        else:
            c[key] = value
    return c


def geometry(h, wid):
    r = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=h.env, capture_output=True, text=True)
    return dict(line.split("=", 1) for line in r.stdout.split())


class Workbench(unittest.TestCase):
    def test_states_through_the_routes_and_close(self):
        with Harness(APP_DIR) as h:
            proc = h.start(h.make_app(config(h, h.url("bench_window.html", close=1))))
            try:
                wins = h.wait_window(name="^" + NAME + "$", pid=proc.pid)
                self.assertTrue(wins, "no workbench window")
                seen = h.wait_result("states", timeout=60)
                self.assertNotIn("failure", seen, seen)
                self.assertEqual(seen["start"], "max")
                # Maximised on a display without panels: the whole 1280x1024 screen.
                self.assertEqual(seen["size"], [1280, 1024])
                self.assertEqual(seen["minAnswer"], "")
                self.assertEqual(seen["afterMin"], "min")
                self.assertEqual(seen["afterMax"], "max")
                self.assertEqual(seen["resize1Answer"], "")
                self.assertEqual(seen["afterResize1"], "normal")
                # The normal window: the browser inside the 2-pixel strip.
                self.assertEqual(seen["normalSize"], [1170 - 4, 727 - 4])
                self.assertEqual(seen["resize2Answer"], "")
                self.assertEqual(seen["afterResize2"], "max")
                self.assertEqual(seen["capital"], {"code": -1, "message": "The query has been canceled"})
                # mainbench/close ends the program through its shut-down.
                self.assertEqual(proc.wait(20), 0)
            finally:
                h.stop(proc)


class QuickLogin(unittest.TestCase):
    COOKIE = {"name": "sid", "value": "velmora-secret-quick", "domain": "127.0.0.1", "path": "/", "secure": False,
              "httponly": False, "hasExpires": True, "creation": "2019-05-06 13:45:10",
              "lastAccess": "2019-05-06 13:45:10", "expires": "2037-01-02 03:04:05"}

    def run_quick(self, cookie_file_text):
        with Harness(APP_DIR) as h:
            url = {"bench": h.url("plain_page.html", name="bench"),
                   "quick": {"login": h.url("plain_page.html", name="quick-login"),
                             "bench": h.url("plain_page.html", name="quick-bench")}}
            app = h.make_app(config(h, None, url=url))
            cookie_file = os.path.join(app, "cookies.json")
            with open(cookie_file, "wb") as f:
                f.write(cookie_file_text)
            proc = h.start(app, args=["-quick", cookie_file])
            try:
                h.wait_result("quick-login")
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline:
                    for name in ("quick-bench", "bench"):
                        if h.results.get(name):
                            return name, h.results.get(name)[0]
                    time.sleep(0.1)
                self.fail("neither bench page loaded")
            finally:
                h.stop(proc)

    def test_cookies_of_the_file_reach_the_quick_bench(self):
        text = json.dumps({"cookie": [self.COOKIE]}, ensure_ascii=False)
        # UTF-16LE with FF FE is read like app.config.
        which, page = self.run_quick(b"\xff\xfe" + text.encode("utf-16-le"))
        self.assertEqual(which, "quick-bench")
        self.assertIn("sid=velmora-secret-quick", page["cookie"])

    def test_empty_list_bad_date_or_no_json_fall_back_to_the_bench(self):
        bad_date = dict(self.COOKIE, expires="2037-1-2 3:04:05")
        for text in (b'{"cookie":[]}', json.dumps({"cookie": [bad_date]}).encode(), b"not json"):
            which, _ = self.run_quick(text)
            self.assertEqual(which, "bench", text)


class ServerBench(unittest.TestCase):
    def test_visible_server_window(self):
        with Harness(APP_DIR) as h:
            app = h.make_app(config(h, h.url("plain_page.html", name="bench"), view={"server": True},
                                    url={"server": h.url("server_page.html")}))
            proc = h.start(app)
            try:
                self.assertEqual(h.wait_result("server-page"), {"productname": NAME})
                self.assertTrue(h.wait_window(name="^" + SERVER_TITLE + "$", pid=proc.pid))
            finally:
                h.stop(proc)

    def test_offscreen_server_page_answers_queries_unseen(self):
        with Harness(APP_DIR) as h:
            app = h.make_app(config(h, h.url("plain_page.html", name="bench"),
                                    url={"server": h.url("server_page.html")}))
            proc = h.start(app)
            try:
                self.assertEqual(h.wait_result("server-page"), {"productname": NAME})
                h.wait_result("bench")
                self.assertEqual(h.windows(name="^" + SERVER_TITLE + "$", pid=proc.pid), [])
            finally:
                h.stop(proc)


class QrLogin(unittest.TestCase):
    def test_login_hand_off_and_late_answer(self):
        with Harness(APP_DIR) as h:
            site = h.url("qr_site.html", trusted=False)
            app = h.make_app(config(h, h.url("qr_bench.html", site=site), url={"server": h.url("server_page.html")}))
            proc = h.start(app)
            try:
                bad = h.wait_result("qr-bad")
                self.assertEqual(bad["noJson"]["code"], 9999)
                self.assertEqual(bad["noHost"]["code"], 9999)
                self.assertEqual(bad["fileHost"], {"code": 9999,
                                                   "message": "app/openqrlogin: \"host\" must be an http or https URL"})
                first = h.wait_result("qr-site", timeout=30)
                self.assertEqual(first, {"step": "1", "cefQuery": "undefined"})  # third-party: no native functions
                self.assertTrue(h.wait_window(name="^扫码登录$", pid=proc.pid))
                # The after-open script ran in the login window's page (wherever it had got to).
                self.assertIn(h.wait_result("after-open", timeout=20), ("/qr_site.html", "/qr_final.html"))
                handed = h.wait_result("qr-cookies", timeout=30)
                data = handed["data"]
                self.assertIn("qr_final.html?qr_done=1", data["lastUrl"])
                names = {c["name"]: c for c in data["cookie"]}
                self.assertEqual(names["qrsid"]["value"], "velmora-secret-qr")
                self.assertEqual(names["qrsid"]["domain"], "127.0.0.1")
                self.assertEqual(h.windows(name="^扫码登录$", pid=proc.pid), [])  # closed (hidden)
                answer = h.wait_result("qr-answer", timeout=30)
                self.assertEqual(answer.get("answer"), "", answer)
                late = (answer["at"] - handed["at"]) / 1000.0
                self.assertTrue(9.0 <= late <= 13.0, late)
            finally:
                h.stop(proc)

    def test_the_login_window_opens_web_pages_only(self):
        with Harness(APP_DIR) as h:
            report = "http://127.0.0.1:%d/result/" % h.port
            app = h.make_app(None)
            shutil.copy(os.path.join(PAGES, "opaque_probe.html"), os.path.join(app, "www"))
            probe = "file://%s/www/opaque_probe.html?report=%s&name=" % (app, urllib.parse.quote(report, safe=""))
            site = h.url("qr_escape.html", trusted=False, file=probe + "qr-escaped")
            cfg = config(h, h.url("qr_bench.html", site=site), url={"server": "{app}/www/opaque_probe.html?report=" +
                                                                   urllib.parse.quote(report, safe="") +
                                                                   "&name=qr-file-server"})
            with open(os.path.join(app, "app.config"), "w", encoding="utf-8") as f:
                json.dump(cfg, f)
            proc = h.start(app)
            try:
                # Program files are trusted in this configuration (the server bench is one).
                self.assertEqual(h.wait_result("qr-file-server")["cefQuery"], "function")
                self.assertEqual(h.wait_result("qr-escape-site", timeout=30), {"cefQuery": "undefined"})
                wid = h.wait_window(name="^扫码登录$", pid=proc.pid)[0]
                subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=h.env, timeout=10)
                subprocess.run(["xdotool", "mousemove", "--window", wid, "100", "100", "click", "1"], env=h.env,
                               timeout=10)
                deadline = time.monotonic() + 20
                while time.monotonic() < deadline and not any("QR login: a p" in line for line in h.log_lines()):
                    time.sleep(0.1)
                time.sleep(1)
                self.assertEqual(h.results.get("qr-escaped"), [])
                self.assertTrue(any("was refused" in line for line in h.log_lines()), h.log_lines()[-10:])
            finally:
                h.stop(proc)

    def test_no_cookies_for_a_server_bench_that_left_the_trusted_page(self):
        with Harness(APP_DIR) as h:
            site = h.url("qr_site.html", trusted=False)
            # The untrusted page defines qrLoginCallBackCookies too, and reports what it gets.
            server = h.url("server_page.html", away=h.url("server_page.html", trusted=False))
            app = h.make_app(config(h, h.url("qr_bench.html", site=site), url={"server": server}))
            proc = h.start(app)
            try:
                self.assertEqual(h.wait_result("server-page"), {"productname": NAME})
                self.assertIn("failure", h.wait_result("server-page", count=2))  # the untrusted page
                answer = h.wait_result("qr-answer", timeout=60)
                self.assertEqual(answer.get("answer"), "", answer)
                self.assertEqual(h.results.get("qr-cookies"), [])
            finally:
                h.stop(proc)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--app-dir", default=os.path.join(os.path.dirname(__file__), "..", "..", "build", "app"))
    args, rest = parser.parse_known_args()
    APP_DIR = args.app_dir
    unittest.main(argv=[sys.argv[0]] + rest)
