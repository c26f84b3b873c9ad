"""Reads an import template workbook with openpyxl, independently of Velmora's reader:
the five datasets as positional rows, the record counts a standard package made from
them must show, and SQL that seeds a database with the same data."""
import datetime
import sys

try:
    import openpyxl
except ImportError:  # a Python of its own (pyenv, venv) next to Debian's python3-openpyxl
    sys.path.append("/usr/lib/python3/dist-packages")
    import openpyxl

# sheet: (number of columns, key columns)
TYPED = {
    "科目余额表": (17, (0, 1)),
    "辅助信息": (7, (0, 1, 2)),
    "辅助余额表": (20, (0, 1, 2, 3, 4)),
    "凭证": (15, (0, 1, 2, 4)),
}
KEYS = {"科目余额表": "titles", "辅助信息": "assistants", "辅助余额表": "assistantBalances", "凭证": "vouchers"}
CURRENCY_CODES = {"人民币": "RMB"}


def _text(v):
    if v is None:
        return ""
    if isinstance(v, datetime.datetime):
        return v.strftime("%Y-%m-%d")
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return str(v).strip()


def read_template(path):
    wb = openpyxl.load_workbook(path, data_only=True)
    info = wb["账簿信息"]
    b = [_text(info.cell(r, 2).value) for r in range(2, 9)]
    period = b[2]
    year, month = period[:4], ("0" + period[period.index("年") + 1:period.index("月")])[-2:]
    data = {"ledger": [[b[0], b[1], year, month, b[3], b[4], b[5], b[6]]]}
    for sheet, (width, keys) in TYPED.items():
        rows = []
        for values in wb[sheet].iter_rows(min_row=4, max_col=width, values_only=True):
            if all(_text(values[k]) for k in keys):
                rows.append(list(values))
        data[KEYS[sheet]] = rows
    return data


def expected_counts(data):
    """Records per package group (sum over a group's numbered files)."""
    types = {_text(r[0]) for r in data["assistants"]}
    currencies = {CURRENCY_CODES.get(data["ledger"][0][4], data["ledger"][0][4])}
    currencies |= {_text(r[4]) for r in data["titles"]} | {_text(r[7]) for r in data["assistantBalances"]}
    currencies |= {_text(r[11]) for r in data["vouchers"]}
    currencies.discard("")
    return {
        "accountSet": 1,
        "currency": len(currencies),
        "title": len(data["titles"]),
        "titleBalance": len(data["titles"]),
        "assistantType": len(types),
        "assistantExtend": 3 * len(types),
        "assistant": len(data["assistants"]),
        "assistantBalance": len(data["assistantBalances"]),
        "docs": len(data["vouchers"]),
    }


def group_counts(index):
    """index.json entries summed per group: "/title/2.json" counts for "title"."""
    counts = {}
    for entry in index:
        group = entry["filePath"].strip("/").split("/")[0].replace(".json", "")
        counts[group] = counts.get(group, 0) + entry["recordCount"]
    return counts


def _sql_value(v):
    if v is None:
        return "NULL"
    if isinstance(v, (int, float)):
        return repr(v)
    if isinstance(v, datetime.datetime):
        return "'" + v.strftime("%Y-%m-%d") + "'"
    return "'" + str(v).replace("\\", "\\\\").replace("'", "''") + "'"


def _columns(prefix, n):
    return ", ".join("%s%d" % (prefix, i) for i in range(n))


def seed_sql(data):
    """Tables named as the bench app's default statements expect, in template column order."""
    amounts = ", ".join("a%d DECIMAL(18,4)" % i for i in range(12))
    lines = [
        "CREATE TABLE ledger_info (account_set VARCHAR(200), company VARCHAR(200), start_year VARCHAR(4), "
        "start_month VARCHAR(2), currency VARCHAR(20), code_structure VARCHAR(40), standard VARCHAR(100), "
        "taxpayer VARCHAR(100)) CHARACTER SET utf8mb4;",
        "CREATE TABLE title_balance (code VARCHAR(40), name VARCHAR(200), direction VARCHAR(4), category VARCHAR(20), "
        "currency VARCHAR(10), %s) CHARACTER SET utf8mb4;" % amounts,
        "CREATE TABLE assistant_item (type_code VARCHAR(20), type_name VARCHAR(50), code VARCHAR(40), "
        "name VARCHAR(200), tax_no VARCHAR(40), address_phone VARCHAR(200), remark VARCHAR(200)) CHARACTER SET utf8mb4;",
        "CREATE TABLE assistant_balance (title_code VARCHAR(40), title_name VARCHAR(200), type_code VARCHAR(20), "
        "type_name VARCHAR(50), item_code VARCHAR(40), item_name VARCHAR(200), direction VARCHAR(4), "
        "currency VARCHAR(10), %s) CHARACTER SET utf8mb4;" % amounts,
        "CREATE TABLE voucher_line (voucher_date DATE, word VARCHAR(10), number VARCHAR(20), summary VARCHAR(200), "
        "title_code VARCHAR(40), title_name VARCHAR(200), debit DECIMAL(18,2), credit DECIMAL(18,2), "
        "fcur_amount DECIMAL(18,2), rate DECIMAL(18,6), quantity DECIMAL(18,4), currency VARCHAR(10), "
        "assistant VARCHAR(200), price DECIMAL(18,4), maker VARCHAR(50)) CHARACTER SET utf8mb4;",
    ]
    for table, key in (("ledger_info", "ledger"), ("title_balance", "titles"), ("assistant_item", "assistants"),
                       ("assistant_balance", "assistantBalances"), ("voucher_line", "vouchers")):
        for row in data[key]:
            lines.append("INSERT INTO %s VALUES (%s);" % (table, ", ".join(_sql_value(v) for v in row)))
    return "\n".join(lines) + "\n"
