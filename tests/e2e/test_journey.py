#!/usr/bin/env python3
"""End-to-end: a whole ledger migration with the bundled bench app. The app reads the
sample import template (or a MariaDB seeded with the same data), writes the intermediate
database, dumps the standard package and uploads it to a local stand-in for the object
storage, which checks the form and the package against the template."""
import io
import json
import os
import subprocess
import sys
import unittest
import urllib.parse
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import velmora_e2e  # noqa: E402
from velmora_e2e import Harness  # noqa: E402
import demo_storage  # noqa: E402
import ledger_template  # noqa: E402

APP_DIR = None
SAMPLE = os.path.join(ROOT, "www", "samples", "sample-ledger-template.xlsx")


def bench_config(h, storage_port, journey):
    report = "http://127.0.0.1:%d/result/" % h.port
    url = "{app}/www/bench.html?grantUrl={bench.grantUrl}&report=%s&journey=%s" % (
        urllib.parse.quote(report, safe=""), urllib.parse.quote(json.dumps(journey), safe=""))
    return {"productName": "Velmora", "productCode": "VelmoraE2E", "version": "1.0.0",
            "url": {"bench": url}, "bench": {"grantUrl": "http://127.0.0.1:%d/grant" % storage_port}}


class Journey(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.template = ledger_template.read_template(SAMPLE)
        cls.expected = ledger_template.expected_counts(cls.template)

    def run_journey(self, journey, grant=None, bench=None):
        """Runs the bench app's journey; answers (final report, read report, storage).
        grant: a function that changes each grant the storage hands out; bench: the
        "bench" section of app.config in place of one naming the test storage."""
        with Harness(APP_DIR) as h:
            server, storage = demo_storage.serve(0, os.path.join(h.tmp, "storage"))
            if grant:
                make = storage.grant
                storage.grant = lambda name: grant(make(name))
            try:
                config = bench_config(h, server.server_address[1], journey)
                if bench is not None:
                    config["bench"] = bench
                app = h.make_app(config)
                proc = h.start(app)
                try:
                    result = h.wait_result("journey", timeout=180)
                    self.assertIsNone(proc.poll(), "Velmora ended during the journey")
                    read = h.wait_result("journey-read")
                    # The intermediate database is a temporary file: a ledger of any size
                    # must not be kept in the web process's memory.
                    if "error" not in read:
                        self.assertIs(read.get("inMemory"), False, read)
                    # The package was written off the page's thread, its progress shown.
                    if result.get("zip"):
                        dump = h.wait_result("journey-dump")
                        self.assertGreater(dump.get("progressReports", 0), 0, dump)
                finally:
                    h.stop(proc)
                return result, read, storage
            finally:
                server.shutdown()
                server.server_close()

    def check_uploaded(self, result, storage):
        self.assertTrue(result.get("uploaded"), result)
        self.assertEqual(result["code"], "200")
        self.check_upload(storage, result)

    def check_upload(self, storage, result):
        self.assertEqual(len(storage.uploads), 1)
        upload = storage.uploads[0]
        zip_name = os.path.basename(result["zip"])
        parts = {p["name"]: p for p in upload["parts"]}
        # The form as the storage service reads it: the local name, the granted key, the archive.
        self.assertEqual(upload["name"], zip_name)
        self.assertTrue(upload["key"].endswith(".zip") and upload["key"].startswith("ledgers/"), upload["key"])
        self.assertEqual(parts["file"]["filename"], zip_name)
        self.assertEqual(parts["success_action_status"]["value"], b"200")
        self.assertIn("utf8", parts["policy"]["headers"]["content-type"])
        # The uploaded archive is the dump: its index matches the page's and the template's counts.
        with zipfile.ZipFile(io.BytesIO(upload["data"])) as z:
            names = set(z.namelist())
            index = json.loads(z.read("index.json"))
            self.assertEqual(index, result["index"])
            for entry in index:
                self.assertIn(entry["filePath"].lstrip("/"), names)
            self.assertEqual(ledger_template.group_counts(index), self.expected)
            docs = json.loads(z.read("docs/1.json").decode("utf-8-sig"))
            balances = json.loads(z.read("titleBalance/1.json").decode("utf-8-sig"))
            account = json.loads(z.read("accountSet.json").decode("utf-8-sig"))
        # Record content survives the trip: the first voucher line and an opening balance.
        first = self.template["vouchers"][0]
        line = [d for d in docs if d["date"] == first[0].strftime("%Y-%m-%d") and d["number"] == first[2]
                and d["titleCode"] == first[4]]
        self.assertEqual(len(line), 1, docs[:4])
        self.assertAlmostEqual(line[0]["debit"], float(first[6] or 0), places=2)
        self.assertEqual(line[0]["summary"], first[3])
        info = self.template["ledger"][0]
        self.assertEqual(account[0]["name"], info[0])
        self.assertEqual(account[0]["startMonth"], info[3])
        cash = next(b for b in balances if b["titleCode"] == "1001")
        row = next(r for r in self.template["titles"] if r[0] == "1001")
        month = str(int(info[3]))
        self.assertAlmostEqual(cash["debitOpeningBalance"][month], float(row[5]), places=2)
        self.assertEqual(len([k for k, v in cash.items() if isinstance(v, dict)]), 24)

    def test_from_the_sample_template(self):
        result, read, storage = self.run_journey(
            {"source": "excel", "file": os.path.join(APP_DIR, "www", "samples", "sample-ledger-template.xlsx")})
        self.check_uploaded(result, storage)
        self.assertEqual(read["counts"]["vouchers"], len(self.template["vouchers"]))
        self.assertEqual(read["via"], "sheets")

    def test_a_refused_upload_shows_the_storage_status(self):
        # A grant whose signature the storage does not accept: the page shows the status and
        # the system's message, and nothing is stored.
        result, _, storage = self.run_journey({"source": "excel"},
                                              grant=lambda g: dict(g, signature="not-the-signature\n"))
        self.assertFalse(result["uploaded"], result)
        self.assertEqual(result["code"], 403)
        self.assertIn("上传失败", result["error"])
        self.assertEqual(storage.uploads, [])

    def test_the_shipped_configuration_says_what_to_set_for_the_upload(self):
        # The configuration the package installs names no grant endpoint (no developer
        # stand-in): the upload step says which key to set, and nothing is sent.
        with open(os.path.join(ROOT, "config", "app.config"), encoding="utf-8") as f:
            shipped = json.load(f)
        self.assertNotIn("127.0.0.1", json.dumps(shipped))
        result, _, storage = self.run_journey({"source": "excel"}, bench=shipped.get("bench", {}))
        self.assertFalse(result["uploaded"], result)
        self.assertIn('"bench.grantUrl"', result["error"])
        self.assertTrue(result["zip"], result)  # the steps before it all ran
        self.assertEqual(storage.uploads, [])

    def test_from_a_mariadb_source(self):
        started = subprocess.run(["bash", os.path.join(ROOT, "scripts", "mariadb-test-server.sh"), "start"],
                                 capture_output=True, text=True)
        if started.returncode == 77:
            self.skipTest("MariaDB is not installed")
        self.assertEqual(started.returncode, 0, started.stderr)
        env = dict(line.split("=", 1) for line in started.stdout.split())
        try:
            seed = subprocess.run(["mariadb", "--protocol=TCP", "-h", "127.0.0.1", "-P", env["MARIADB_TEST_PORT"],
                                   "-u", env["MARIADB_TEST_USER"], "-p" + env["MARIADB_TEST_PASSWORD"],
                                   env["MARIADB_TEST_DATABASE"]],
                                  input=ledger_template.seed_sql(self.template), capture_output=True, text=True)
            self.assertEqual(seed.returncode, 0, seed.stderr)
            # Batches of 100 rows: every dataset but the smallest takes several fetches of
            # its cursor, each staged before the next is asked for.
            result, read, storage = self.run_journey({
                "source": "db", "driver": "MySQL", "batchRows": 100,
                "fields": {"Server": "127.0.0.1", "Port": env["MARIADB_TEST_PORT"],
                           "Database": env["MARIADB_TEST_DATABASE"], "User_Name": env["MARIADB_TEST_USER"],
                           "Password": env["MARIADB_TEST_PASSWORD"]}})
            self.check_uploaded(result, storage)
            self.assertEqual(read["counts"]["titles"], len(self.template["titles"]))
            self.assertEqual(read["via"], "cursors")
            for key, rows in self.template.items():
                if key in read["batches"]:
                    # The batch that carries the last row says so: no empty batch after it.
                    self.assertEqual(read["batches"][key], max(1, -(-len(rows) // 100)), key)
            # Cancelled in the middle of the vouchers: the page reports the cancel and
            # goes no further (no package, no upload).
            result, read, storage = self.run_journey({
                "source": "db", "driver": "MySQL", "batchRows": 100,
                "cancelAt": {"dataset": "vouchers", "rows": 300},
                "fields": {"Server": "127.0.0.1", "Port": env["MARIADB_TEST_PORT"],
                           "Database": env["MARIADB_TEST_DATABASE"], "User_Name": env["MARIADB_TEST_USER"],
                           "Password": env["MARIADB_TEST_PASSWORD"]}})
            self.assertIn("已取消", read["error"])
            self.assertNotIn("zip", result)
            self.assertEqual(storage.uploads, [])
        finally:
            subprocess.run(["bash", os.path.join(ROOT, "scripts", "mariadb-test-server.sh"), "stop",
                            env["MARIADB_TEST_DIR"]], capture_output=True)


if __name__ == "__main__":
    velmora_e2e.run_tests(globals())
