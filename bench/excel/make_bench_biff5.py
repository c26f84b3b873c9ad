#!/usr/bin/python3
"""Writes the Excel 95 (BIFF5) copy of the benchmark workbook with the test fixtures' record
writer: every cell of the first sheet of the .xlsx (read with openpyxl), text as 8-bit
strings in code page 936, numbers as RK or NUMBER records, dates with a yyyy-mm-dd format.
Excel 95 itself stops at 16,384 rows; the record layout holds 65,536, so the copy keeps
all rows of the sheet.

run: /usr/bin/python3 make_bench_biff5.py ledger.xlsx ledger95.xls
"""
import datetime
import os
import sys

import openpyxl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "engines", "excel", "fixtures"))
from biff_writer import Sheet, biff5_stream, compound_file  # noqa: E402

EPOCH = datetime.datetime(1899, 12, 30)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    ws = openpyxl.load_workbook(src, read_only=True).worksheets[0]
    out = Sheet(5, "cp936")
    for r, row in enumerate(ws.iter_rows(values_only=True)):
        for c, v in enumerate(row):
            if v is None:
                continue
            if isinstance(v, datetime.datetime):
                out.number(r, c, (v - EPOCH).total_seconds() / 86400, fmt=1)
            elif isinstance(v, datetime.date):
                out.number(r, c, (datetime.datetime(v.year, v.month, v.day) - EPOCH).days, fmt=1)
            elif isinstance(v, bool):
                out.boolerr(r, c, int(v), 0)
            elif isinstance(v, (int, float)):
                if float(v).is_integer() and -(1 << 29) <= v < (1 << 29):
                    out.rk(r, c, int(v))
                else:
                    out.number(r, c, float(v))
            else:
                out.label(r, c, str(v).encode("cp936", errors="replace")[:255])
    stream = biff5_stream([("明细账", out)], formats=[(164, "yyyy-mm-dd")], xf_formats=[0, 164],
                          codepage=936, encoding="cp936")
    with open(dst, "wb") as f:
        f.write(compound_file("Book", stream))


if __name__ == "__main__":
    main()
