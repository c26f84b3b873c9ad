#!/usr/bin/python3
"""Writes the sample ledger import template that ships in www/samples/.

A small trading company's account set: its information sheet, opening balances of
about forty accounts, four kinds of auxiliary items with their balances, and a quarter
of vouchers (a few hundred, two to four lines each). The data is made from a fixed seed,
so running this again gives the same workbook content.

    /usr/bin/python3 scripts/make-sample-template.py [OUTPUT.xlsx]

Needs Debian's python3-openpyxl (scripts/install-deps.sh installs it).
"""
import datetime
import os
import random
import sys

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUTPUT = os.path.join(HERE, "..", "www", "samples", "sample-ledger-template.xlsx")

COMPANY = "杭州明川贸易有限公司"
START = datetime.date(2024, 4, 1)          # the opening period: April 2024
VOUCHERS = 320

# Column headings of the typed sheets (the reader skips the first three rows).
BALANCE_AMOUNTS = ["期初借方余额", "期初贷方余额", "本年累计借方发生额", "本年累计贷方发生额",
                   "外币期初借方余额", "外币期初贷方余额", "外币本年累计借方", "外币本年累计贷方",
                   "期初借方数量", "期初贷方数量", "本年累计借方数量", "本年累计贷方数量"]
TITLE_HEAD = ["科目代码", "科目名称", "余额方向", "科目类别", "币别"] + BALANCE_AMOUNTS
ASSIST_HEAD = ["辅助类别编码", "辅助类别名称", "辅助项目编码", "辅助项目名称", "税号", "地址电话", "备注"]
ASSIST_BAL_HEAD = ["科目代码", "科目名称", "辅助类别编码", "辅助类别名称", "辅助项目编码", "辅助项目名称",
                   "余额方向", "币别"] + BALANCE_AMOUNTS
VOUCHER_HEAD = ["凭证日期", "凭证字", "凭证号", "摘要", "科目代码", "科目名称", "借方金额", "贷方金额",
                "原币金额", "汇率", "数量", "币别", "辅助核算", "单价", "制单人"]

# code, name, direction, category, currency
TITLES = [
    ("1001", "库存现金", "借", "资产", "RMB"),
    ("1002", "银行存款", "借", "资产", "RMB"),
    ("100201", "工商银行杭州分行", "借", "资产", "RMB"),
    ("100202", "建设银行西湖支行", "借", "资产", "RMB"),
    ("100203", "中国银行美元户", "借", "资产", "USD"),
    ("1122", "应收账款", "借", "资产", "RMB"),
    ("1123", "预付账款", "借", "资产", "RMB"),
    ("1221", "其他应收款", "借", "资产", "RMB"),
    ("1403", "原材料", "借", "资产", "RMB"),
    ("1405", "库存商品", "借", "资产", "RMB"),
    ("1601", "固定资产", "借", "资产", "RMB"),
    ("1602", "累计折旧", "贷", "资产", "RMB"),
    ("2001", "短期借款", "贷", "负债", "RMB"),
    ("2202", "应付账款", "贷", "负债", "RMB"),
    ("2211", "应付职工薪酬", "贷", "负债", "RMB"),
    ("221101", "工资", "贷", "负债", "RMB"),
    ("221102", "社会保险费", "贷", "负债", "RMB"),
    ("2221", "应交税费", "贷", "负债", "RMB"),
    ("222101", "应交增值税", "贷", "负债", "RMB"),
    ("22210101", "进项税额", "贷", "负债", "RMB"),
    ("22210102", "销项税额", "贷", "负债", "RMB"),
    ("222102", "未交增值税", "贷", "负债", "RMB"),
    ("3001", "实收资本", "贷", "所有者权益", "RMB"),
    ("3103", "本年利润", "贷", "所有者权益", "RMB"),
    ("3104", "利润分配", "贷", "所有者权益", "RMB"),
    ("310401", "未分配利润", "贷", "所有者权益", "RMB"),
    ("5001", "主营业务收入", "贷", "损益", "RMB"),
    ("5051", "其他业务收入", "贷", "损益", "RMB"),
    ("5401", "主营业务成本", "借", "损益", "RMB"),
    ("5403", "税金及附加", "借", "损益", "RMB"),
    ("5601", "销售费用", "借", "损益", "RMB"),
    ("5602", "管理费用", "借", "损益", "RMB"),
    ("560201", "办公费", "借", "损益", "RMB"),
    ("560202", "差旅费", "借", "损益", "RMB"),
    ("560203", "工资", "借", "损益", "RMB"),
    ("560204", "折旧费", "借", "损益", "RMB"),
    ("5603", "财务费用", "借", "损益", "RMB"),
    ("560301", "利息费用", "借", "损益", "RMB"),
    ("560302", "手续费", "借", "损益", "RMB"),
]
TITLE_NAMES = {t[0]: t[1] for t in TITLES}

# type code, type name, [(item code, item name, tax number, address and phone, remark)]
ASSISTANTS = [
    ("01", "客户", [
        ("C001", "宁波海曙瑞丰百货有限公司", "91330203MA2AH1K27X", "宁波市海曙区中山西路88号 0574-87261133", ""),
        ("C002", "上海徐汇星河电子商行", "91310104MA1FR3QJ5B", "上海市徐汇区漕溪北路201号 021-64381920", "月结30天"),
        ("C003", "苏州工业园区启明贸易有限公司", "91320594MA1MXY6T0N", "苏州工业园区星湖街328号 0512-62883401", ""),
        ("C004", "温州鹿城聚源五金经营部", "92330302MA2CQ7T84L", "温州市鹿城区人民路56号 0577-88213456", "个体户"),
        ("C005", "合肥蜀山佳禾商贸有限公司", "91340104MA2T5L9P3E", "合肥市蜀山区长江西路999号 0551-65187722", ""),
        ("C006", "南京鼓楼华盛办公用品有限公司", "91320106MA1X8Q2R6D", "南京市鼓楼区中山北路30号 025-83317765", ""),
        ("C007", "Pacific Trading Co., Ltd.", "", "Singapore 018989", "美元结算"),
    ]),
    ("02", "供应商", [
        ("S001", "义乌福田日用品批发有限公司", "91330782MA29K4T10F", "义乌市福田街道商城大道1号 0579-85512345", ""),
        ("S002", "杭州萧山恒通包装材料厂", "91330109MA2B3N8C1W", "杭州市萧山区北干街道金城路77号 0571-82765432", ""),
        ("S003", "绍兴柯桥锦绣纺织有限公司", "91330603MA28A9H35Q", "绍兴市柯桥区柯桥街道湖西路12号 0575-84125566", "预付货款"),
        ("S004", "嘉兴南湖顺达物流有限公司", "91330402MA2BD1M06K", "嘉兴市南湖区中环南路1688号 0573-82071234", ""),
        ("S005", "湖州吴兴诚信电器有限公司", "91330502MA2D0E7X8J", "湖州市吴兴区红旗路36号 0572-21345678", ""),
    ]),
    ("03", "部门", [
        ("D01", "总经理办公室", "", "", ""),
        ("D02", "财务部", "", "", ""),
        ("D03", "销售部", "", "", ""),
        ("D04", "仓储部", "", "", ""),
    ]),
    ("04", "职员", [
        ("E001", "陈明远", "", "", "总经理"),
        ("E002", "王丽华", "", "", "会计"),
        ("E003", "李建国", "", "", "出纳"),
        ("E004", "张晓燕", "", "", "销售经理"),
        ("E005", "刘志强", "", "", "业务员"),
        ("E006", "赵雪梅", "", "", "仓管员"),
    ]),
]
ITEMS = {(t[0], i[0]): (t[1], i[1]) for t in ASSISTANTS for i in t[2]}
CUSTOMERS = [i for i in ASSISTANTS[0][2] if i[0] != "C007"]
SUPPLIERS = ASSISTANTS[1][2]
DEPARTMENTS = ASSISTANTS[2][2]
EMPLOYEES = ASSISTANTS[3][2]
MAKERS = ["王丽华", "李建国"]
USD_RATE = 7.1

THIN = Side(style="thin", color="9AA5B1")
BORDER = Border(left=THIN, right=THIN, top=THIN, bottom=THIN)
HEAD_FILL = PatternFill("solid", fgColor="DCE6F1")
NOTE_FONT = Font(color="7F7F7F", size=9)


def money(x):
    return round(x, 2)


def head(ws, title, columns, notes):
    """Three heading rows: the sheet's title, the column names and a note per column."""
    ws.append([title] + [None] * (len(columns) - 1))
    ws.merge_cells(start_row=1, start_column=1, end_row=1, end_column=len(columns))
    ws.cell(1, 1).font = Font(bold=True, size=14)
    ws.cell(1, 1).alignment = Alignment(horizontal="center")
    ws.append(columns)
    ws.append(notes)
    for col in range(1, len(columns) + 1):
        c = ws.cell(2, col)
        c.font = Font(bold=True)
        c.fill = HEAD_FILL
        c.border = BORDER
        c.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
        ws.cell(3, col).font = NOTE_FONT
        width = 14 if col > 1 else 12
        ws.column_dimensions[ws.cell(2, col).column_letter].width = width
    ws.freeze_panes = "A4"


def ledger_sheet(wb):
    ws = wb.active
    ws.title = "账簿信息"
    rows = [
        ("项目", "内容"),
        ("账套名称", COMPANY + "2024年账套"),
        ("单位名称", COMPANY),
        ("导入期初年月", "%d年%d月" % (START.year, START.month)),
        ("本位币", "人民币"),
        ("科目代码结构", "4-2-2"),
        ("会计准则", "小企业会计准则"),
        ("纳税人类型", "一般纳税人"),
    ]
    for r in rows:
        ws.append(list(r))
    ws.column_dimensions["A"].width = 16
    ws.column_dimensions["B"].width = 36
    for col in (1, 2):
        ws.cell(1, col).font = Font(bold=True)
        ws.cell(1, col).fill = HEAD_FILL


def opening_balances(rng):
    """Opening balances per leaf account (debit positive, credit negative) and Q1 totals."""
    leaves = [t for t in TITLES if not any(o[0] != t[0] and o[0].startswith(t[0]) for o in TITLES)]
    bal = {}
    for code, _, direction, category, _ in leaves:
        if category == "损益" or code in ("3103",):
            bal[code] = 0.0
            continue
        size = {"1001": 8e3, "100201": 6e5, "100202": 2.5e5, "100203": 1.2e5, "1601": 4.8e5,
                "2001": 3e5, "3001": 0.0}.get(code, 1.5e5)
        value = money(size * rng.uniform(0.6, 1.0))
        bal[code] = value if direction == "借" else -value
    bal["1602"] = -money(abs(bal["1602"]) * 0.3)
    # The paid-in capital balances the set.
    bal["3001"] = money(bal["3001"] - sum(bal.values()))
    return leaves, bal


def split_evenly(rng, total, parts):
    weights = [rng.uniform(0.5, 1.5) for _ in range(parts)]
    s = sum(weights)
    values = [money(total * w / s) for w in weights]
    values[-1] = money(total - sum(values[:-1]))
    return values


def balance_sheets(wb, rng):
    leaves, bal = opening_balances(rng)
    ws = wb.create_sheet("科目余额表")
    head(ws, "科目余额表", TITLE_HEAD, ["必填", "必填", "借/贷", "", "币别代码"] + ["金额"] * 8 + ["数量"] * 4)
    year = {}
    for code, name, direction, category, currency in TITLES:
        codes = [l[0] for l in leaves if l[0].startswith(code)]
        opening = money(sum(bal[c] for c in codes))
        debit_year = money(abs(opening) * rng.uniform(0.8, 2.5)) if opening else money(rng.uniform(2e4, 3e5))
        credit_year = money(debit_year * rng.uniform(0.7, 1.1))
        year[code] = (debit_year, credit_year)
        fx = (money(opening / USD_RATE), money(debit_year / USD_RATE), money(credit_year / USD_RATE)) \
            if currency == "USD" else (0, 0, 0)
        qty = (round(opening / 85.0), round(debit_year / 85.0), round(credit_year / 85.0)) \
            if code == "1405" else (0, 0, 0)
        ws.append([code, name, direction, category, currency,
                   opening if opening > 0 else 0, -opening if opening < 0 else 0, debit_year, credit_year,
                   fx[0] if fx[0] > 0 else 0, -fx[0] if fx[0] < 0 else 0, fx[1], fx[2],
                   qty[0] if qty[0] > 0 else 0, 0, qty[1], qty[2]])
    for row in ws.iter_rows(min_row=4, min_col=6, max_col=17):
        for c in row:
            c.number_format = "#,##0.00"

    # Auxiliary balances: receivables by customer, payables by supplier.
    wa = wb.create_sheet("辅助余额表")
    head(wa, "辅助余额表", ASSIST_BAL_HEAD, ["必填"] * 5 + ["", "借/贷", "币别代码"] + ["金额"] * 8 + ["数量"] * 4)
    for title, (type_code, type_name, items) in (("1122", ("01", "客户", CUSTOMERS)),
                                                 ("2202", ("02", "供应商", SUPPLIERS))):
        opening = abs(bal[title])
        parts = split_evenly(rng, opening, len(items))
        year_parts = split_evenly(rng, year[title][0], len(items))
        year_credit = split_evenly(rng, year[title][1], len(items))
        direction = "借" if title == "1122" else "贷"
        for item, amount, dy, cy in zip(items, parts, year_parts, year_credit):
            wa.append([title, TITLE_NAMES[title], type_code, type_name, item[0], item[1], direction, "RMB",
                       amount if direction == "借" else 0, amount if direction == "贷" else 0, dy, cy,
                       0, 0, 0, 0, 0, 0, 0, 0])
    for row in wa.iter_rows(min_row=4, min_col=9, max_col=20):
        for c in row:
            c.number_format = "#,##0.00"


def assistant_sheet(wb):
    ws = wb.create_sheet("辅助信息")
    head(ws, "辅助信息", ASSIST_HEAD, ["必填", "必填", "必填", "", "", "", ""])
    for type_code, type_name, items in ASSISTANTS:
        for code, name, tax, address, remark in items:
            ws.append([type_code, type_name, code, name, tax, address, remark])
    ws.column_dimensions["D"].width = 30
    ws.column_dimensions["F"].width = 40


def voucher_lines(rng, number, date):
    """The lines of one voucher: (summary, title, debit, credit, fx, rate, qty, currency, aux, price)."""
    kind = rng.choices(["sale", "purchase", "receipt", "payment", "travel", "office", "salary",
                        "cost", "fx", "fee"], weights=[24, 18, 16, 14, 6, 6, 3, 6, 3, 4])[0]
    c = rng.choice(CUSTOMERS)
    s = rng.choice(SUPPLIERS)
    if kind == "sale":
        net = money(rng.uniform(3e3, 9e4))
        tax = money(net * 0.13)
        summary = "销售商品给" + c[1][:6]
        return [(summary, "1122", money(net + tax), 0, 0, 0, 0, "RMB", "客户:" + c[0], 0),
                (summary, "5001", 0, net, 0, 0, 0, "RMB", "", 0),
                (summary, "22210102", 0, tax, 0, 0, 0, "RMB", "", 0)]
    if kind == "purchase":
        qty = rng.randint(50, 800)
        price = round(rng.uniform(20, 120), 2)
        net = money(qty * price)
        tax = money(net * 0.13)
        summary = "采购商品 " + s[1][:6]
        return [(summary, "1405", net, 0, 0, 0, qty, "RMB", "", price),
                (summary, "22210101", tax, 0, 0, 0, 0, "RMB", "", 0),
                (summary, "2202", 0, money(net + tax), 0, 0, 0, "RMB", "供应商:" + s[0], 0)]
    if kind == "receipt":
        amount = money(rng.uniform(5e3, 8e4))
        summary = "收到" + c[1][:6] + "货款"
        return [(summary, "100201", amount, 0, 0, 0, 0, "RMB", "", 0),
                (summary, "1122", 0, amount, 0, 0, 0, "RMB", "客户:" + c[0], 0)]
    if kind == "payment":
        amount = money(rng.uniform(5e3, 6e4))
        summary = "支付" + s[1][:6] + "货款"
        return [(summary, "2202", amount, 0, 0, 0, 0, "RMB", "供应商:" + s[0], 0),
                (summary, "100202", 0, amount, 0, 0, 0, "RMB", "", 0)]
    if kind == "travel":
        amount = money(rng.uniform(300, 4500))
        e = rng.choice(EMPLOYEES)
        d = rng.choice(DEPARTMENTS)
        summary = e[1] + "报销差旅费"
        return [(summary, "560202", amount, 0, 0, 0, 0, "RMB", "部门:%s;职员:%s" % (d[0], e[0]), 0),
                (summary, "1001", 0, amount, 0, 0, 0, "RMB", "", 0)]
    if kind == "office":
        amount = money(rng.uniform(120, 2600))
        summary = "购买办公用品"
        return [(summary, "560201", amount, 0, 0, 0, 0, "RMB", "部门:" + rng.choice(DEPARTMENTS)[0], 0),
                (summary, "1001", 0, amount, 0, 0, 0, "RMB", "", 0)]
    if kind == "salary":
        amount = money(rng.uniform(6e4, 9e4))
        summary = "计提%d月工资" % date.month
        return [(summary, "560203", amount, 0, 0, 0, 0, "RMB", "部门:D01", 0),
                (summary, "221101", 0, amount, 0, 0, 0, "RMB", "", 0)]
    if kind == "cost":
        qty = rng.randint(40, 500)
        price = round(rng.uniform(20, 90), 2)
        amount = money(qty * price)
        summary = "结转销售成本"
        return [(summary, "5401", amount, 0, 0, 0, qty, "RMB", "", price),
                (summary, "1405", 0, amount, 0, 0, qty, "RMB", "", price)]
    if kind == "fx":
        usd = money(rng.uniform(2e3, 2e4))
        rate = round(USD_RATE + rng.uniform(-0.05, 0.05), 4)
        amount = money(usd * rate)
        summary = "收到Pacific Trading美元货款"
        return [(summary, "100203", amount, 0, usd, rate, 0, "USD", "", 0),
                (summary, "1122", 0, amount, usd, rate, 0, "USD", "客户:C007", 0)]
    amount = money(rng.uniform(5, 80))
    summary = "银行手续费"
    return [(summary, "560302", amount, 0, 0, 0, 0, "RMB", "", 0),
            (summary, "100201", 0, amount, 0, 0, 0, "RMB", "", 0)]


def voucher_sheet(wb, rng):
    ws = wb.create_sheet("凭证")
    head(ws, "凭证", VOUCHER_HEAD, ["日期", "记/收/付/转", "必填", "", "必填", "", "金额", "金额", "外币",
                                   "", "", "币别代码", "类别:编码", "", ""])
    days = (datetime.date(2024, 6, 30) - START).days + 1
    dates = sorted(START + datetime.timedelta(days=rng.randrange(days)) for _ in range(VOUCHERS))
    numbers = {}
    for date in dates:
        numbers[date.month] = numbers.get(date.month, 0) + 1
        number = numbers[date.month]
        maker = rng.choice(MAKERS)
        for summary, title, debit, credit, fx, rate, qty, currency, aux, price in voucher_lines(rng, number, date):
            ws.append([date, "记", str(number), summary, title, TITLE_NAMES[title],
                       debit, credit, fx, rate, qty, currency, aux, price, maker])
            ws.cell(ws.max_row, 1).number_format = "yyyy-mm-dd"
    for row in ws.iter_rows(min_row=4, min_col=7, max_col=8):
        for c in row:
            c.number_format = "#,##0.00"
    ws.column_dimensions["D"].width = 28


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUTPUT
    rng = random.Random(20240401)
    wb = Workbook()
    ledger_sheet(wb)
    balance_sheets(wb, rng)
    assistant_sheet(wb)
    voucher_sheet(wb, rng)
    # Sheet order as accountants know the template.
    wb._sheets = [wb[n] for n in ("账簿信息", "科目余额表", "辅助信息", "辅助余额表", "凭证")]
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    wb.properties.creator = "Velmora"
    wb.properties.created = datetime.datetime(2024, 7, 1)
    wb.properties.modified = datetime.datetime(2024, 7, 1)
    wb.save(output)
    print(output)


if __name__ == "__main__":
    main()
