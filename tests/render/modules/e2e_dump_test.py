#!/usr/bin/env python3
"""End-to-end: a real page opens a file database through node-sqlite3, fills O_ tables
with a prepared statement and dumps them with korvel; the zip holds the expected files."""
import argparse
import json
import os
import sys
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "e2e"))
from velmora_e2e import Harness  # noqa: E402

APP_DIR = None


class SqliteDump(unittest.TestCase):
    def test_page_fills_and_dumps_a_database(self):
        with Harness(APP_DIR, pages_dirs=[os.path.join(HERE, "pages")]) as h:
            db = os.path.join(h.tmp, "ledger.db")
            app = h.make_app({"productName": "Velmora", "productCode": "VelmoraE2E", "version": "1.0.0",
                              "url": {"bench": h.url("sqlite_dump.html", db=db)}})
            proc = h.start(app)
            try:
                r = h.wait_result("dump", timeout=60)
            finally:
                h.stop(proc)
            self.assertNotIn("error", r)
            self.assertEqual(r["order"], ["script", "opened"])  # the open callback ran after the script
            self.assertEqual(r["lastID"], 1)
            zip_path = r["zip"]
            self.assertTrue(zip_path.startswith(os.path.join(os.path.realpath(app), "dumps") + os.sep) or
                            zip_path.startswith(os.path.join(app, "dumps") + os.sep), zip_path)
            self.assertTrue(zip_path.endswith("_e2e/账套.zip"), zip_path)
            with zipfile.ZipFile(zip_path) as z:
                index = json.loads(z.read("index.json"))
                self.assertEqual(index, [
                    {"filePath": "/accountSet.json", "recordCount": 0},
                    {"filePath": "/currency.json", "recordCount": 0},
                    {"filePath": "/title/1.json", "recordCount": 500},
                    {"filePath": "/title/2.json", "recordCount": 1},
                    {"filePath": "/assistantType.json", "recordCount": 0},
                    {"filePath": "/assistantExtend.json", "recordCount": 0},
                    {"filePath": "/docs/1.json", "recordCount": 1},
                ])
                docs = z.read("docs/1.json")
                self.assertTrue(docs.startswith(b"\xef\xbb\xbf"))
                self.assertEqual(json.loads(docs[3:]), [{"docNo": "记-1", "amount": 12.5}])
                self.assertIn(b"\\u8bb0-1", docs)

    def test_page_stays_live_during_an_asynchronous_dump(self):
        with Harness(APP_DIR, pages_dirs=[os.path.join(HERE, "pages")]) as h:
            app = h.make_app({"productName": "Velmora", "productCode": "VelmoraE2E", "version": "1.0.0",
                              "url": {"bench": h.url("sqlite_dump_async.html")}})
            proc = h.start(app)
            try:
                r = h.wait_result("dumpAsync", timeout=120)
            finally:
                h.stop(proc)
            self.assertNotIn("error", r)
            self.assertEqual(r["busy"], "SQLITE_BUSY: the database is being dumped")
            with zipfile.ZipFile(r["zip"]) as z:
                index = json.loads(z.read("index.json"))
            self.assertEqual(sum(e["recordCount"] for e in index if e["filePath"].startswith("/docs/")), 100000)
            # The page's timer ran while the package was written (a dump on the page's thread
            # would let it tick only after the end), once the dump lasted several of its
            # periods; its largest wait is shown, not judged.
            if r["elapsedMs"] >= 25:
                self.assertGreater(r["ticks"], 0, r)
            self.assertGreater(r["progressReports"], 0, r)
            print("dumpAsync of 100,000 lines in %d ms: %d ticks of a 5 ms timer, largest wait %d ms, "
                  "%d progress reports" % (r["elapsedMs"], r["ticks"], r["maxGapMs"], r["progressReports"]))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--app-dir", required=True)
    args, rest = parser.parse_known_args()
    APP_DIR = args.app_dir
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
