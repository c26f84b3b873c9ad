#!/usr/bin/env python3
"""The bench app's write step: the O_ tables SQLite makes of the staged datasets are the
ones the page's translator makes, row for row, for awkward values (JavaScript's white
space, currency names and case, numbers in text columns, empty and text amounts, type
names given late, voucher numbers that come back, codes of no level)."""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import velmora_e2e  # noqa: E402
from velmora_e2e import Harness  # noqa: E402

APP_DIR = None


class LedgerTranslationTest(unittest.TestCase):
    def test_sqlite_and_the_page_write_the_same_tables(self):
        with Harness(APP_DIR, pages_dirs=[os.path.join(ROOT, "www", "js")]) as h:
            app = h.make_app({"productName": "Velmora", "url": {"bench": h.url("ledger_translation.html")}})
            proc = h.start(app)
            out = h.wait_result("translation", timeout=60)
            h.stop(proc)
        self.assertNotIn("error", out)
        awkward = out["awkward"]
        self.assertEqual(awkward["by"], {"ledger": "page", "titles": "sqlite", "assistants": "sqlite",
                                         "assistantBalances": "sqlite", "vouchers": "sqlite"})
        for table, rows in awkward["page"].items():
            self.assertIsInstance(rows, list, (table, rows))
            self.assertEqual(awkward["sqlite"][table], rows, table)
        # Line numbers restart when the voucher changes, and a voucher that comes back
        # later starts again at 1; the voucher is its text with "|" between, as the page keys it.
        self.assertEqual([r[4] for r in awkward["sqlite"]["O_Docs"]], [1, 2, 1, 1, 2, 1, 2])
        self.assertEqual([r[1:3] for r in awkward["sqlite"]["O_AssistantType"]],
                         [["dept", ""], ["dept", "部门"], ["constructor", "构造"], ["proj", "项目"]])
        text_numbers = out["textNumbers"]
        self.assertEqual(text_numbers["by"]["vouchers"], "page")
        self.assertEqual(text_numbers["by"]["titles"], "sqlite")
        self.assertEqual(text_numbers["sqlite"], text_numbers["page"])
        self.assertEqual(text_numbers["sqlite"]["O_Docs"][0][8], 1234.5)
        sql_keys = ["titles", "assistants", "assistantBalances", "vouchers"]
        self.assertEqual([awkward["plainText"][k] for k in sql_keys], [False, False, True, False])
        plain = out["plain"]
        self.assertEqual([plain["by"][k] for k in sql_keys], ["sqlite"] * 4)
        self.assertEqual([plain["plainText"][k] for k in sql_keys], [True] * 4)
        self.assertEqual(plain["sqlite"], plain["page"])
        self.assertEqual([r[1] for r in plain["sqlite"]["O_AssistantType"]], ["dept", "dept", "constructor", "proj", "7"])
        # A fetch answer staged from its text holds what its parsed rows would: values,
        # types, problems and errors; its text columns stay untrimmed only where the
        # parsed rows' would.
        answers = out["answers"]
        for name, ways in answers.items():
            text, parsed = ways["text"], ways["parsed"]
            self.assertEqual({k: v for k, v in text.items() if k not in ("parsedToo", "plainText")},
                             {k: v for k, v in parsed.items() if k != "plainText"}, name)
            self.assertTrue(parsed["plainText"] or not text["plainText"], name)
        self.assertTrue(answers["plain"]["text"]["plainText"])
        self.assertEqual(answers["plain"]["parsed"]["rows"], 12)
        self.assertEqual(len(answers["plain"]["parsed"]["staged"]), 12)
        self.assertEqual(answers["short"]["parsed"]["rows"], 3)
        self.assertEqual(len(answers["short"]["parsed"]["problems"]), 1)
        self.assertIn("error", answers["nested"]["parsed"])
        self.assertFalse(answers["edgeSpace"]["parsed"]["plainText"])
        # ... and the usual answers are read by SQLite, not parsed in the page.
        self.assertEqual([answers[k]["text"]["parsedToo"] for k in ("plain", "empty", "edgeSpace", "edgeTab")],
                         [False] * 4)
        astral = out["astral"]
        self.assertEqual((astral["by"]["titles"], astral["by"]["vouchers"]), ("page", "sqlite"))
        self.assertEqual(astral["sqlite"], astral["page"])


if __name__ == "__main__":
    velmora_e2e.run_tests(globals())
