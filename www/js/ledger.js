// The ledger as the import template lays it out (five datasets of positional rows) and
// its translation into the intermediate database's O_ tables that the standard package
// is made from. Pure functions: no host, no page.
(function () {
  'use strict';

  var AMOUNT_HEADS = ['期初借方余额', '期初贷方余额', '本年累计借方', '本年累计贷方',
    '外币期初借方', '外币期初贷方', '外币本年借方', '外币本年贷方',
    '期初借方数量', '期初贷方数量', '本年借方数量', '本年贷方数量'];
  // The package's balance fields fed by the twelve amount columns, in column order.
  var AMOUNT_FIELDS = ['debitOpeningBalance', 'creditOpeningBalance', 'debitYearTotalAmount', 'creditYearTotalAmount',
    'fcurDebitOpeningBalance', 'fcurCreditOpeningBalance', 'fcurDebitYearTotalAmount', 'fcurCreditYearTotalAmount',
    'quantityDebitOpeningBalance', 'quantityCreditOpeningBalance', 'quantityDebitYearTotalAmount',
    'quantityCreditYearTotalAmount'];

  // The five datasets: template sheet, column headings (template order) and, for the
  // database source, the statement a source table of that layout answers.
  var DATASETS = [
    { key: 'ledger', sheet: '账簿信息', title: '账簿信息',
      columns: ['账套名称', '单位名称', '期初年度', '期初月份', '本位币', '科目代码结构', '会计准则', '纳税人类型'],
      sql: 'select account_set, company, start_year, start_month, currency, code_structure, standard, taxpayer from ledger_info' },
    { key: 'titles', sheet: '科目余额表', title: '科目余额表',
      columns: ['科目代码', '科目名称', '余额方向', '科目类别', '币别'].concat(AMOUNT_HEADS),
      sql: 'select * from title_balance order by 1' },
    { key: 'assistants', sheet: '辅助信息', title: '辅助信息',
      columns: ['辅助类别编码', '辅助类别名称', '辅助项目编码', '辅助项目名称', '税号', '地址电话', '备注'],
      sql: 'select * from assistant_item order by 1, 3' },
    { key: 'assistantBalances', sheet: '辅助余额表', title: '辅助余额表',
      columns: ['科目代码', '科目名称', '辅助类别编码', '辅助类别名称', '辅助项目编码', '辅助项目名称', '余额方向', '币别']
        .concat(AMOUNT_HEADS),
      sql: 'select * from assistant_balance order by 1, 3, 5' },
    { key: 'vouchers', sheet: '凭证', title: '凭证',
      columns: ['凭证日期', '凭证字', '凭证号', '摘要', '科目代码', '科目名称', '借方金额', '贷方金额',
        '原币金额', '汇率', '数量', '币别', '辅助核算', '单价', '制单人'],
      sql: 'select * from voucher_line order by 1, 2, 3' }
  ];

  // Extension values of auxiliary items: the three trailing columns of 辅助信息.
  var EXTENSIONS = [['taxNo', '税号', 4], ['addressPhone', '地址电话', 5], ['remark', '备注', 6]];
  var CURRENCY_NAMES = { RMB: '人民币', CNY: '人民币', USD: '美元', EUR: '欧元', HKD: '港币', JPY: '日元', GBP: '英镑' };

  // Column lists of the O_ tables this page writes. XID/PXID link rows as the package reads them.
  var TABLES = {
    O_AccountSet: ['XID', 'name', 'companyName', 'startYear', 'startMonth', 'currency', 'codeStructure',
      'accountingStandard', 'taxpayerType'],
    O_Currency: ['XID', 'code', 'name', 'isBase'],
    O_Title: ['XID', 'code', 'name', 'direction', 'category', 'currency', 'level', 'parentCode'],
    O_TitleBalance: ['XID', 'titleCode', 'titleName', 'direction', 'currency'],
    O_TitleBalanceAmount: ['PXID', 'code', 'month', 'amount'],
    O_AssistantType: ['XID', 'code', 'name'],
    O_AssistantExtend: ['XID', 'typeCode', 'key', 'name'],
    O_Assistant: ['XID', 'typeCode', 'typeName', 'code', 'name'],
    O_AssistantExtValue: ['PXID', 'key', 'value'],
    O_AssistantBalance: ['XID', 'titleCode', 'titleName', 'typeCode', 'typeName', 'assistantCode', 'assistantName',
      'direction', 'currency'],
    O_AssistantBalanceAmount: ['PXID', 'code', 'month', 'amount'],
    O_Docs: ['XID', 'date', 'word', 'number', 'lineNo', 'summary', 'titleCode', 'titleName', 'debit', 'credit',
      'fcurAmount', 'exchangeRate', 'quantity', 'currency', 'assistant', 'price', 'maker']
  };
  var COLUMN_TYPES = { XID: 'integer primary key', PXID: 'integer', month: 'integer', amount: 'real', level: 'integer',
    lineNo: 'integer', isBase: 'integer', debit: 'real', credit: 'real', fcurAmount: 'real', exchangeRate: 'real',
    quantity: 'real', price: 'real' };

  function text(v) {
    if (v === null || v === undefined) return '';
    return String(v).trim();
  }
  function num(v) {
    if (typeof v === 'number') return isFinite(v) ? v : 0;
    var t = text(v).replace(/,/g, '');
    if (t === '') return 0;
    var n = Number(t);
    return isFinite(n) ? n : 0;
  }

  // "4-2-2" -> [4, 6, 8]: the code length of each level.
  function levelLengths(structure) {
    var total = 0;
    return text(structure).split(/\s*-\s*/).filter(Boolean).map(function (p) { total += parseInt(p, 10) || 0; return total; });
  }

  function currencyCode(value) {
    var t = text(value);
    for (var code in CURRENCY_NAMES) if (CURRENCY_NAMES[code] === t) return code === 'CNY' ? 'RMB' : code;
    return t.toUpperCase();
  }

  // Checks the datasets before anything is written; answers a list of readable problems.
  function validate(data) {
    var problems = [];
    if (!data.ledger || data.ledger.length !== 1) problems.push('账簿信息应为一行，实为 ' + (data.ledger ? data.ledger.length : 0) + ' 行');
    DATASETS.forEach(function (d) {
      (data[d.key] || []).forEach(function (row, i) {
        if (!Array.isArray(row)) problems.push(d.title + ' 第 ' + (i + 1) + ' 行不是一行数据');
        else if (row.length < d.columns.length) {
          problems.push(d.title + ' 第 ' + (i + 1) + ' 行只有 ' + row.length + ' 列，应为 ' + d.columns.length + ' 列');
        }
      });
    });
    return problems.slice(0, 20);
  }

  // Turns the datasets into O_ table rows piece by piece, in DATASETS order (the ledger
  // first: its start month, base currency and code structure shape the rest), so a
  // ledger of any size never has to be held whole. add() answers the rows made from one
  // piece of a dataset, finish() those that need every dataset seen (the currencies).
  function Translator() {
    this.month = 1;
    this.base = 'RMB';
    this.lengths = [];
    this.currencies = [];
    this.xid = { titles: 0, assistants: 0, assistantBalances: 0, vouchers: 0 };
    this.types = Object.create(null);   // type codes such as "constructor" are types too
    this.typeCount = 0;
    this.extendCount = 0;
    this.lineNo = 0;
    this.lastVoucher = null;
  }
  Translator.prototype.seeCurrency = function (c) {
    var code = currencyCode(c);
    if (code && this.currencies.indexOf(code) < 0) this.currencies.push(code);
  };
  // rows: a piece of dataset key (a ledger piece holds its one row, or none).
  // Answers { tableName: [[values in TABLES order], ...] } for the tables it fed.
  Translator.prototype.add = function (key, rows) {
    var self = this;
    var t = {};
    var out = function (table) { return t[table] || (t[table] = []); };
    var base = this.base;
    var month = this.month;
    if (key === 'ledger') {
      var info = rows[0] || [];
      this.month = parseInt(text(info[3]), 10) || 1;
      this.base = currencyCode(info[4]) || 'RMB';
      this.lengths = levelLengths(info[5]);
      this.currencies = [this.base];
      out('O_AccountSet').push([1, text(info[0]), text(info[1]), text(info[2]), text(info[3]), this.base, text(info[5]),
        text(info[6]), text(info[7])]);
    } else if (key === 'titles') {
      rows.forEach(function (r) {
        var code = text(r[0]);
        var level = self.lengths.indexOf(code.length) + 1;
        var parent = level > 1 ? code.slice(0, self.lengths[level - 2]) : '';
        self.seeCurrency(r[4]);
        var xid = ++self.xid.titles;
        out('O_Title').push([xid, code, text(r[1]), text(r[2]), text(r[3]), currencyCode(r[4]) || base, level || null, parent]);
        out('O_TitleBalance').push([xid, code, text(r[1]), text(r[2]), currencyCode(r[4]) || base]);
        AMOUNT_FIELDS.forEach(function (field, i) { out('O_TitleBalanceAmount').push([xid, field, month, num(r[5 + i])]); });
      });
    } else if (key === 'assistants') {
      rows.forEach(function (r) {
        var typeCode = text(r[0]);
        if (!self.types[typeCode]) {
          self.types[typeCode] = text(r[1]);
          out('O_AssistantType').push([++self.typeCount, typeCode, text(r[1])]);
          EXTENSIONS.forEach(function (e) {
            out('O_AssistantExtend').push([++self.extendCount, typeCode, e[0], e[1]]);
          });
        }
        var xid = ++self.xid.assistants;
        out('O_Assistant').push([xid, typeCode, text(r[1]), text(r[2]), text(r[3])]);
        EXTENSIONS.forEach(function (e) {
          var v = text(r[e[2]]);
          out('O_AssistantExtValue').push([xid, e[0], v === '' ? null : v]);
        });
      });
    } else if (key === 'assistantBalances') {
      rows.forEach(function (r) {
        self.seeCurrency(r[7]);
        var xid = ++self.xid.assistantBalances;
        out('O_AssistantBalance').push([xid, text(r[0]), text(r[1]), text(r[2]), text(r[3]), text(r[4]), text(r[5]),
          text(r[6]), currencyCode(r[7]) || base]);
        AMOUNT_FIELDS.forEach(function (field, i) { out('O_AssistantBalanceAmount').push([xid, field, month, num(r[8 + i])]); });
      });
    } else if (key === 'vouchers') {
      rows.forEach(function (r) {
        var voucher = text(r[0]).slice(0, 7) + '|' + text(r[1]) + '|' + text(r[2]);
        self.lineNo = voucher === self.lastVoucher ? self.lineNo + 1 : 1;
        self.lastVoucher = voucher;
        self.seeCurrency(r[11]);
        out('O_Docs').push([++self.xid.vouchers, text(r[0]), text(r[1]), text(r[2]), self.lineNo, text(r[3]), text(r[4]),
          text(r[5]), num(r[6]), num(r[7]), num(r[8]), num(r[9]), num(r[10]), currencyCode(r[11]) || base, text(r[12]),
          num(r[13]), text(r[14])]);
      });
    }
    return t;
  };
  Translator.prototype.finish = function () {
    var base = this.base;
    return {
      O_Currency: this.currencies.map(function (code, i) {
        return [i + 1, code, CURRENCY_NAMES[code] || code, code === base ? 1 : 0];
      })
    };
  };

  // The datasets as O_ table rows: { tableName: [[values in TABLES order], ...] }.
  function toTables(data) {
    var t = {};
    Object.keys(TABLES).forEach(function (name) { t[name] = []; });
    var merge = function (part) {
      Object.keys(part).forEach(function (name) { Array.prototype.push.apply(t[name], part[name]); });
    };
    var translator = new Translator();
    DATASETS.forEach(function (d) { merge(translator.add(d.key, data[d.key] || [])); });
    merge(translator.finish());
    return t;
  }

  // The package looks amounts and extension values up by their owner's XID, once per
  // owner: without these indexes each lookup would read its whole table.
  var INDEXES = [
    'create index O_TitleBalanceAmount_owner on O_TitleBalanceAmount (PXID, code)',
    'create index O_AssistantBalanceAmount_owner on O_AssistantBalanceAmount (PXID, code)',
    'create index O_AssistantExtValue_owner on O_AssistantExtValue (PXID)'
  ];

  function createStatement(table) {
    return 'create table ' + table + ' (' + TABLES[table].map(function (c) {
      return '"' + c + '" ' + (COLUMN_TYPES[c] || 'text');
    }).join(', ') + ')';
  }
  function insertStatement(table) {
    return 'insert into ' + table + ' values (' + TABLES[table].map(function () { return '?'; }).join(', ') + ')';
  }

  // ---- the same translation as SQL over the staging tables ----
  // The statements below make, inside SQLite, the rows Translator.add makes of a staged
  // dataset, for the staged values JavaScript and SQLite turn into the same text and
  // numbers (sqlUntranslatable finds the others); XIDs are the staging rowids, which
  // count from 1 since staging tables are only ever appended to.

  // The characters String.prototype.trim removes, for SQLite's trim(X, Y).
  var JS_SPACES = String.fromCharCode(9, 10, 11, 12, 13, 32, 0xa0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
    0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000, 0xfeff);
  // Characters outside the basic plane, two UTF-16 units to JavaScript and one to SQLite.
  var ASTRAL = '*[' + String.fromCodePoint(0x10000) + '-' + String.fromCodePoint(0x10ffff) + ']*';
  // A staged value read as text, as text() reads it. plain: no text value of the column
  // starts or ends with one of JS_SPACES (see edgeSpaced), so SQLite's trim, which costs
  // more than the rest of a voucher line's translation, would give back what it got.
  function sqlText(c, plain) {
    return plain ? "coalesce(cast(" + c + " as text), '')" : "coalesce(trim(" + c + ", '" + JS_SPACES + "'), '')";
  }
  function isJsSpace(u) {
    if (u <= 32) return u === 32 || (u >= 9 && u <= 13);
    if (u < 160) return false;
    return u === 0xa0 || u === 0x1680 || (u >= 0x2000 && u <= 0x200a) || u === 0x2028 || u === 0x2029 ||
      u === 0x202f || u === 0x205f || u === 0x3000 || u === 0xfeff;
  }
  // True when String(v).trim() of a value to be staged may differ from SQLite's text of
  // it: a string with white space at either end, or a value staged as neither a number,
  // text nor null (SQLite's trim reads a blob's bytes as text).
  function edgeSpaced(v) {
    if (typeof v === 'string') return v.length > 0 && (isJsSpace(v.charCodeAt(0)) || isJsSpace(v.charCodeAt(v.length - 1)));
    return !(v === null || v === undefined || typeof v === 'number' || typeof v === 'boolean');
  }
  // The staging columns of a dataset the translation inside SQLite reads as text.
  function sqlTextColumns(key) { return SQL_SHAPES[key] ? SQL_SHAPES[key].text : []; }
  function sqlNum(c) { return "(case typeof(" + c + ") when 'integer' then " + c + " when 'real' then " + c + ' else 0 end)'; }
  // The translated currency of a staged value: W_currency maps each value seen (see
  // nextCurrencyValue) to currencyCode(value) || base; a null is the base (?3).
  function sqlCurrency(c) { return '(coalesce((select code from W_currency where raw = ' + c + '), ?3))'; }

  // Per dataset: the staging columns read as text, those read as numbers, the text
  // columns whose length in UTF-16 units counts (a code's level, a date's month), and
  // the currency column.
  var SQL_SHAPES = {
    titles: { text: [0, 1, 2, 3], num: range(5, 17), units: [0], currency: 4 },
    assistants: { text: [0, 1, 2, 3, 4, 5, 6], num: [], units: [] },
    assistantBalances: { text: [0, 1, 2, 3, 4, 5, 6], num: range(8, 20), units: [], currency: 7 },
    vouchers: { text: [0, 1, 2, 3, 4, 5, 12, 14], num: [6, 7, 8, 9, 10, 13], units: [0], currency: 11 }
  };
  function range(from, to) { var out = []; for (var i = from; i < to; i++) out.push(i); return out; }

  // A query answering one row (1) when some staged value of the dataset would translate
  // differently in SQL: text that is a real number, a number given as text, infinity,
  // a character outside the basic plane where lengths count, or rowids with gaps.
  function sqlUntranslatable(key) {
    var shape = SQL_SHAPES[key];
    var table = 'S_' + key;
    var odd = shape.text.map(function (c) { return "typeof(c" + c + ") = 'real'"; })
      .concat(shape.num.map(function (c) {
        var v = 'c' + c;
        return "(typeof(" + v + ") = 'text' and replace(" + sqlText(v) + ", ',', '') <> '') or abs(" + v + ') = 9e999';
      }))
      // Only a text of more bytes than characters can hold one; most are ASCII.
      .concat(shape.units.map(function (c) {
        return '(length(c' + c + ') <> length(cast(c' + c + " as blob)) and c" + c + " glob '" + ASTRAL + "')";
      }));
    return 'select (select count(*) from ' + table + ') <> coalesce((select max(rowid) from ' + table + '), 0)' +
      (odd.length ? ' or exists (select 1 from ' + table + ' where ' + odd.join(' or ') + ')' : '');
  }
  function sqlTranslatable(key) { return !!SQL_SHAPES[key]; }

  // The first row after rowid ?1 whose currency is not in W_currency yet: [rowid, value].
  // Asked again after each value found, it gives the dataset's values in the order they
  // first occur, in one pass over the rows.
  function nextCurrencyValue(key) {
    var c = 'c' + SQL_SHAPES[key].currency;
    return SQL_SHAPES[key].currency === undefined ? null
      : 'select rowid, ' + c + ' from S_' + key + ' where rowid > ?1 and ' + c + ' is not null and ' + c +
        ' not in (select raw from W_currency) order by rowid limit 1';
  }

  var FIELD_ROWS = '(values ' + AMOUNT_FIELDS.map(function (f, i) { return '(' + i + ", '" + f + "')"; }).join(', ') + ')';
  // The twelve amount rows of each owner, fed by columns from.. in AMOUNT_FIELDS order (?4 = month).
  function amountRows(table, staging, from) {
    var pick = 'case f.column1 ' + AMOUNT_FIELDS.map(function (f, i) {
      return 'when ' + i + ' then ' + sqlNum('s.c' + (from + i));
    }).join(' ') + ' end';
    return 'insert into ' + table + ' select s.rowid, f.column2, ?4, ' + pick + ' from ' + staging + ' s cross join ' +
      FIELD_ROWS + ' f where s.rowid between ?1 and ?2';
  }

  // The statements that translate one chunk of a dataset, in chunk order. Their
  // parameters: ?1 and ?2 the first and last rowid, ?3 the base currency, ?4 the month. lengths: the code length of
  // each level (see levelLengths); plain: the dataset's text columns hold no value that
  // edgeSpaced finds.
  function chunkStatements(key, lengths, plain) {
    var T = function (c) { return sqlText(c, plain); };
    var S = function (c) { return 's.c' + c; };
    var chunk = ' where s.rowid between ?1 and ?2';
    if (key === 'titles') {
      var level = lengths.length ? 'case length(code) ' + lengths.map(function (l, i) {
        return 'when ' + l + ' then ' + (i + 1);
      }).join(' ') + ' end' : 'null';
      var parent = lengths.length ? "case length(code) " + lengths.map(function (l, i) {
        return 'when ' + l + ' then ' + (i ? 'substr(code, 1, ' + lengths[i - 1] + ')' : "''");
      }).join(' ') + " else '' end" : "''";
      var titles = '(select s.rowid as r, ' + T(S(0)) + ' as code, ' + T(S(1)) + ' as name, ' + T(S(2)) +
        ' as direction, ' + T(S(3)) + ' as category, ' + sqlCurrency(S(4)) + ' as cur from S_titles s' + chunk + ')';
      return [
        'insert into O_Title select r, code, name, direction, category, cur, ' + level + ', ' + parent + ' from ' + titles,
        'insert into O_TitleBalance select r, code, name, direction, cur from ' + titles,
        amountRows('O_TitleBalanceAmount', 'S_titles', 5)
      ];
    }
    if (key === 'assistants') {
      var ext = '(values ' + EXTENSIONS.map(function (e, i) { return '(' + i + ", '" + e[0] + "')"; }).join(', ') + ')';
      var value = 'case e.column1 ' + EXTENSIONS.map(function (e, i) {
        return 'when ' + i + ' then ' + T(S(e[2]));
      }).join(' ') + ' end';
      return [
        'insert into O_Assistant select s.rowid, ' + [0, 1, 2, 3].map(function (c) { return T(S(c)); }).join(', ') +
          ' from S_assistants s' + chunk,
        "insert into O_AssistantExtValue select s.rowid, e.column2, nullif(" + value + ", '') from S_assistants s " +
          'cross join ' + ext + ' e' + chunk
      ];
    }
    if (key === 'assistantBalances') {
      return [
        'insert into O_AssistantBalance select s.rowid, ' + range(0, 7).map(function (c) { return T(S(c)); }).join(', ') +
          ', ' + sqlCurrency(S(7)) + ' from S_assistantBalances s' + chunk,
        amountRows('O_AssistantBalanceAmount', 'S_assistantBalances', 8)
      ];
    }
    // Vouchers: a line number counts the rows since the voucher (month, word, number)
    // last changed; W_voucherStarts holds the rowids where it changed, chunk by chunk.
    var voucher = function (t) {
      return 'substr(' + T(t + '.c0') + ', 1, 7) || \'|\' || ' + T(t + '.c1') + " || '|' || " + T(t + '.c2');
    };
    var N = function (c) { return sqlNum(S(c)); };
    return [
      'insert into W_voucherStarts select s.rowid from S_vouchers s' + chunk + ' and ' + voucher('s') +
        ' is not (select ' + voucher('p') + ' from S_vouchers p where p.rowid = s.rowid - 1)',
      'insert into O_Docs select s.rowid, ' + [0, 1, 2].map(function (c) { return T(S(c)); }).join(', ') +
        ', s.rowid - (select max(r) from W_voucherStarts where r <= s.rowid) + 1, ' +
        [3, 4, 5].map(function (c) { return T(S(c)); }).join(', ') + ', ' + [6, 7, 8, 9, 10].map(N).join(', ') + ', ' +
        sqlCurrency(S(11)) + ', ' + T(S(12)) + ', ' + N(13) + ', ' + T(S(14)) + ' from S_vouchers s' + chunk
    ];
  }

  // The assistant types (and their extension keys) the dataset of auxiliary items holds,
  // whole: a row names a type unless an earlier row of the same type code had a name.
  function assistantTypeStatements(plain) {
    var T = function (c) { return sqlText(c, plain); };
    var named = 'sum(' + T('c1') + " <> '') over (partition by " + T('c0') +
      ' order by rowid rows between unbounded preceding and 1 preceding)';
    var types = '(select row_number() over (order by r) as n, code, name from (select rowid as r, ' + T('c0') +
      ' as code, ' + T('c1') + ' as name, ' + named + ' as seen from S_assistants) where coalesce(seen, 0) = 0)';
    var ext = '(values ' + EXTENSIONS.map(function (e, i) {
      return '(' + (i + 1) + ", '" + e[0] + "', '" + e[1] + "')";
    }).join(', ') + ')';
    return [
      'insert into O_AssistantType select n, code, name from ' + types + ' order by n',
      'insert into O_AssistantExtend select (t.n - 1) * ' + EXTENSIONS.length + ' + e.column1, t.code, e.column2, ' +
        'e.column3 from ' + types + ' t cross join ' + ext + ' e order by t.n, e.column1'
    ];
  }

  window.Ledger = {
    DATASETS: DATASETS,
    TABLES: TABLES,
    AMOUNT_FIELDS: AMOUNT_FIELDS,
    validate: validate,
    toTables: toTables,
    Translator: Translator,
    INDEXES: INDEXES,
    createStatement: createStatement,
    insertStatement: insertStatement,
    levelLengths: levelLengths,
    currencyCode: currencyCode,
    sqlTranslatable: sqlTranslatable,
    sqlUntranslatable: sqlUntranslatable,
    sqlTextColumns: sqlTextColumns,
    edgeSpaced: edgeSpaced,
    nextCurrencyValue: nextCurrencyValue,
    chunkStatements: chunkStatements,
    assistantTypeStatements: assistantTypeStatements
  };
})();
