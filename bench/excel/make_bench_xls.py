#!/usr/bin/python3
"""Writes the .xls copy of the benchmark workbook: every cell of the first sheet of the
.xlsx (read with openpyxl), written with xlwt (BIFF8: shared strings, RK/NUMBER cells),
the date column with a yyyy-mm-dd format.

run: /usr/bin/python3 make_bench_xls.py ledger.xlsx ledger.xls
"""
import datetime
import sys

import openpyxl
import xlwt


def main():
    src, dst = sys.argv[1], sys.argv[2]
    ws = openpyxl.load_workbook(src, read_only=True).worksheets[0]
    book = xlwt.Workbook(encoding="utf-8")
    out = book.add_sheet("明细账")
    date_style = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    for r, row in enumerate(ws.iter_rows(values_only=True)):
        for c, v in enumerate(row):
            if v is None:
                continue
            if isinstance(v, (datetime.datetime, datetime.date)):
                out.write(r, c, v, date_style)
            else:
                out.write(r, c, v)
    book.save(dst)


if __name__ == "__main__":
    main()
