#!/usr/bin/env python3
"""End-to-end: the database routes of the real program against the SQL Server stand-in
(scripts/tds-test-server.sh) through the real FreeTDS driver: a finite double at the edge of
the range, an error after rows and a connection cut mid-result (1001, no partial rows), a
password holding "}", a wrong password (define: 1000), a closed port, and a cancel that
reaches the server as an attention and leaves the query unanswered."""
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e  # noqa: E402
from velmora_e2e import Harness  # noqa: E402

APP_DIR = None
STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "tds-test-server.sh")


def attentions(status_file):
    try:
        with open(status_file, encoding="utf-8") as f:
            return json.load(f).get("attentions", 0)
    except (OSError, ValueError):
        return -1


class SqlServerRoutes(unittest.TestCase):
    def test_routes_against_the_stand_in(self):
        started = subprocess.run(["bash", STAND_IN, "start"], capture_output=True, text=True)
        if started.returncode == 77:
            self.skipTest(started.stderr.strip())
        self.assertEqual(started.returncode, 0, started.stderr)
        tds = dict(line.split("=", 1) for line in started.stdout.split())
        try:
            with Harness(APP_DIR) as h:
                app = h.make_app({"productName": "SQL Server", "productCode": "VelmoraE2E", "version": "1.0.0",
                                  "url": {"bench": h.url("sqlserver.html", port=tds["TDS_TEST_PORT"],
                                                         closed=tds["TDS_TEST_CLOSED_PORT"],
                                                         user=tds["TDS_TEST_USER"],
                                                         password=tds["TDS_TEST_PASSWORD"])}})
                before = attentions(tds["TDS_TEST_STATUS"])
                proc = h.start(app)
                try:
                    floats = h.wait_result("float_edges", timeout=60)
                    self.assertEqual(floats.get("answer"),
                                     "[[1,123456.789],[2,-2.2250738585072E-308],[3,1.7976931348623157E308],[4,0]]",
                                     floats)

                    for name, message in (("error_after_rows", "Divide by zero error encountered."),
                                          ("cut_mid_result", "Unexpected EOF from the server")):
                        sql = {"error_after_rows": "select * from brokenrows",
                               "cut_mid_result": "select * from droprows"}[name]
                        failure = h.wait_result(name, timeout=60).get("failure")
                        self.assertEqual(failure, {"code": 1001, "message": "sql:[%s]\r\nmsg:[[FreeTDS][SQL Server]%s]"
                                                   % (sql, message)}, name)

                    self.assertEqual(h.wait_result("close_brace_password", timeout=60), {"answer": ""})

                    wrong = h.wait_result("wrong_password", timeout=60).get("failure")
                    self.assertEqual(wrong["code"], 1000, wrong)
                    self.assertIn("Login failed for user 'sa'.", wrong["message"])
                    self.assertNotIn("velmora-secret-wrong", wrong["message"])

                    closed = h.wait_result("closed_port", timeout=60).get("failure")
                    self.assertEqual(closed["code"], 1001, closed)
                    self.assertTrue(closed["message"].startswith("sql:[]\r\nmsg:["), closed)

                    self.assertEqual(h.wait_result("cancelled", timeout=60), {"answered": None})
                    deadline = time.monotonic() + 10
                    while attentions(tds["TDS_TEST_STATUS"]) <= before and time.monotonic() < deadline:
                        time.sleep(0.1)
                    self.assertGreater(attentions(tds["TDS_TEST_STATUS"]), before, "no attention reached the server")
                    self.assertEqual(h.stop(proc), 0)
                finally:
                    h.stop(proc)
        finally:
            subprocess.run(["bash", STAND_IN, "stop", tds["TDS_TEST_DIR"]], capture_output=True)


if __name__ == "__main__":
    velmora_e2e.run_tests(globals())
