// The intermediate database in the page (node-sqlite3 module), the standard package made
// from it (korvel module) and the package's upload with a grant from the web service.
(function () {
  'use strict';

  var CHUNK = 2000;   // rows translated in the page between two looks at the clock

  // A long step's work in slices: after() gives the page its turn (input, the cancel
  // button, painting) once a slice has run SLICE_MS, and reports progress at most every
  // PROGRESS_MS. The turn is a posted message, not a timer: chained timers wait at least
  // 4 ms each.
  var SLICE_MS = 30;
  var PROGRESS_MS = 250;
  var turns = [];
  var channel = new MessageChannel();
  channel.port1.onmessage = function () { turns.shift()(); };
  function pageTurn() {
    return new Promise(function (resolve) { turns.push(resolve); channel.port2.postMessage(null); });
  }
  function TimeSlice(progress) {
    this.progress = progress;
    this.sliceStart = Date.now();
    this.shown = 0;
  }
  TimeSlice.prototype.after = async function (done, total, label) {
    var now = Date.now();
    if (now - this.shown >= PROGRESS_MS) {
      this.shown = now;
      this.progress(done, total, label);
    }
    if (now - this.sliceStart < SLICE_MS) return;
    await pageTurn();
    this.sliceStart = Date.now();
  };

  // The module's callbacks carry SQLite's message as their first argument; turn it into a throw.
  function check(fn) {
    var failure = null;
    fn(function (err) { if (err) failure = err; });
    if (failure) throw new Error(failure);
  }

  function CanceledError() { this.name = 'CanceledError'; this.message = '已取消'; }
  CanceledError.prototype = Object.create(Error.prototype);

  // A query's rows (arrays) through the module's callback; throws SQLite's message.
  function rowsOf(db, sql, params) {
    var out = null;
    var failure = null;
    db.all(sql, params || [], function (err, rows) { if (err) failure = err; else out = rows; });
    if (failure) throw new Error(failure);
    return out || [];
  }

  // One intermediate database: a private temporary file (SQLite removes it when closed),
  // so a ledger of any size costs the page disk, not memory. The source's datasets are
  // staged in it as read (S_ tables, one per dataset, the preview pages through them),
  // then turned into the O_ tables the package is made from, then dumped.
  function Intermediate() {
    this.db = null;
    this.problems = [];
    this.inserts = {};   // dataset key -> its prepared staging insert
    this.answerInserts = {};   // dataset key -> its staging insert from a fetch answer's text
    this.translateInPage = false;   // true: every dataset through Ledger.Translator (tests compare)
    this.translatedBy = {};   // dataset key -> 'sqlite' or 'page', as the last write went
    // dataset key -> true while no staged value of its text columns has white space at
    // an end (Ledger.edgeSpaced): the write step then reads them inside SQLite untrimmed.
    this.plainText = {};
  }
  // The module opens an empty name as ":memory:", where every row would stay in the web
  // process; the URI "file:" with no path is SQLite's private temporary file instead,
  // which keeps no more than the page cache in memory.
  var TEMPORARY_FILE = 'file:';
  Intermediate.prototype.open = function () {
    var self = this;
    var sqlite = velmora.requireModule('node-sqlite3');
    var mode = sqlite.OPEN_READWRITE | sqlite.OPEN_CREATE | sqlite.OPEN_URI;
    return new Promise(function (resolve, reject) {
      var db = new sqlite.Database(TEMPORARY_FILE, mode, function (err) {
        if (err) reject(new Error(err)); else { self.db = db; resolve(); }
      });
    });
  };

  function stagingTable(key) { return 'S_' + key; }

  // Finalizes prepared statements ({name: statement}) and forgets them.
  function finishAll(statements) {
    Object.keys(statements).forEach(function (name) {
      statements[name].finalize(function () {});
      delete statements[name];
    });
  }

  // Starts staging the datasets in one transaction: empty S_ tables of the template's
  // widths, each with its insert prepared once.
  Intermediate.prototype.beginStaging = function () {
    var db = this.db;
    var self = this;
    this.problems = [];
    this.plainText = {};
    this.finishInserts();
    check(function (cb) { db.exec('begin', cb); });
    Ledger.DATASETS.forEach(function (d) {
      self.plainText[d.key] = true;
      var cols = d.columns.map(function (c, i) { return 'c' + i; });
      check(function (cb) { db.exec('drop table if exists ' + stagingTable(d.key), cb); });
      check(function (cb) { db.exec('create table ' + stagingTable(d.key) + ' (' + cols.join(', ') + ')', cb); });
      var sql = 'insert into ' + stagingTable(d.key) + ' values (' + cols.map(function () { return '?'; }).join(', ') + ')';
      var statement = db.prepare(sql);
      if (!statement) throw new Error('无法准备暂存语句：' + sql);
      self.inserts[d.key] = statement;
      var cells = cols.map(function (c, i) { return 'value ->> ' + i; });
      sql = 'insert into ' + stagingTable(d.key) + ' select ' + cells.join(', ') +
        " from jsonb_each(jsonb(?1), '$.rows') where json_type(value) = 'array' and json_array_length(value) >= " +
        cols.length;
      statement = db.prepare(sql);
      if (!statement) throw new Error('无法准备暂存语句：' + sql);
      self.answerInserts[d.key] = statement;
    });
  };
  Intermediate.prototype.finishInserts = function () {
    finishAll(this.inserts);
    finishAll(this.answerInserts);
    this.inserts = {};
    this.answerInserts = {};
  };

  // Stages one batch of a dataset: rows as the source gives them (arrays of values, in
  // the template's column order; extra columns are left out), each bound to the
  // dataset's prepared insert, so SQLite sees every value once and keeps its type
  // (numbers, text, null; true/false as 1/0). A row too short for the template is noted
  // as a problem instead. first: rows of the dataset before this batch. Answers the
  // number of rows in the batch.
  Intermediate.prototype.stage = function (d, rows, first) {
    var width = d.columns.length;
    var statement = this.inserts[d.key];
    var failure = null;
    var onRun = function (err) { if (err) failure = err; };
    var textColumns = this.plainText[d.key] ? Ledger.sqlTextColumns(d.key) : [];
    for (var i = 0; i < rows.length; i++) {
      var row = rows[i];
      if (!Array.isArray(row) || row.length < width) {
        if (this.problems.length < 20) {
          this.problems.push(d.title + ' 第 ' + (first + i + 1) + ' 行' + (Array.isArray(row)
            ? '只有 ' + row.length + ' 列，应为 ' + width + ' 列' : '不是一行数据'));
        }
        continue;
      }
      for (var c = 0; c < textColumns.length; c++) {
        if (Ledger.edgeSpaced(row[textColumns[c]])) {
          this.plainText[d.key] = false;
          textColumns = [];
        }
      }
      statement.reset();   // a stepped statement takes new values only after a reset
      statement.run(row, onRun);
      if (failure) throw new Error(d.title + ' 第 ' + (first + i + 1) + ' 行：' + failure);
    }
    return rows.length;
  };
  // Stages one batch from the text of a "korvel/database/fetch" answer ({"rows": [...],
  // ...}) as stage() stages its parsed rows, handing SQLite the text instead of parsing it
  // in the page and binding every value. SQLite's reading of the text gives the same
  // values as JSON.parse and binding for every answer that plainAnswer() lets through;
  // any other answer, and a batch whose rows are not all arrays of the template's width,
  // goes through stage(). Answers the number of rows in the batch.
  Intermediate.prototype.stageAnswer = function (d, text, first) {
    var rows = answerRowCount(text);
    if (rows < 0 || !plainAnswer(text)) return this.stage(d, JSON.parse(text).rows, first);
    if (rows === 0) return 0;
    var db = this.db;
    var table = stagingTable(d.key);
    var before = rowsOf(db, 'select coalesce(max(rowid), 0) from ' + table)[0][0];
    var failure = null;
    var statement = this.answerInserts[d.key];
    statement.reset();
    statement.run([text], function (err) { failure = err; });
    var added = failure ? -1 : rowsOf(db, 'select changes()')[0][0];
    if (added !== rows) {
      // A short row, a row that is not an array, or "],[" inside a text: stage() tells
      // which, with the row's number.
      check(function (cb) { db.run('delete from ' + table + ' where rowid > ?', [before], cb); });
      return this.stage(d, JSON.parse(text).rows, first);
    }
    if (this.plainText[d.key] && EDGE_SPACED_TEXT.test(text)) this.plainText[d.key] = false;
    return rows;
  };
  Intermediate.prototype.endStaging = function (commit) {
    this.finishInserts();
    this.db.exec(commit ? 'commit' : 'rollback', function () {});
  };
  // The rows of a fetch answer's text: one more than the "],[" between them (a text
  // holding "],[" makes it more than there are), 0 for none, -1 when the text does not
  // start as the host writes an answer.
  function answerRowCount(text) {
    if (text.startsWith('{"rows":[]')) return 0;
    if (!text.startsWith('{"rows":[[')) return -1;
    var n = 1;
    for (var at = text.indexOf('],[', 10); at >= 0; at = text.indexOf('],[', at + 3)) n++;
    return n;
  }
  // What in an answer's text SQLite could read otherwise than JSON.parse and binding do,
  // each matched wherever it may stand (inside a text too, where a match only sends the
  // batch the slower way): a cell that is an array or an object; an escaped surrogate or
  // NUL; and the numbers the module binds by their value, not by how they are written: a
  // fraction of zeros ("2.0" binds as the integer 2), an exponent, ten digits or more
  // (past 32 bits a number binds as a real) and "-0" (a real).
  var SQL_READS_OTHERWISE = new RegExp([
    '[^\\]],[\\[{]', '\\[[\\[{]', '\\\\u(?:d[89a-f]|0000)',
    '[,\\[]-?(?:\\d{10}|\\d+(?:\\.\\d*)?e|\\d+\\.0*[,\\]])', '[,\\[]-0[,\\]]'].join('|'), 'gi');
  function plainAnswer(text) {
    SQL_READS_OTHERWISE.lastIndex = 9;   // from the first row's "[", the first cell included
    return !SQL_READS_OTHERWISE.test(text);
  }
  // A text cell that starts or ends with one of the characters String.prototype.trim
  // removes (Ledger.edgeSpaced), as the answer writes it: literally (a space), as a
  // short escape or as a \u escape. Matches where such a character stands next to any
  // quote, which at worst keeps the write step trimming.
  var JS_SPACE_ESCAPED = '(?: |\\\\[tnrf]|\\\\u(?:000[9a-d]|00a0|1680|200[0-9a]|202[89f]|205f|3000|feff))';
  var EDGE_SPACED_TEXT = new RegExp('"' + JS_SPACE_ESCAPED + '|' + JS_SPACE_ESCAPED + '"', 'i');

  // True when the database lives in the web process's memory (SQLite keeps an in-memory
  // database's journal in memory too); the journey reports it.
  Intermediate.prototype.inMemory = function () {
    return rowsOf(this.db, 'pragma journal_mode')[0][0] === 'memory';
  };
  // Rows staged for a dataset.
  Intermediate.prototype.stagedCount = function (key) {
    return rowsOf(this.db, 'select count(*) from ' + stagingTable(key))[0][0];
  };
  // One page of a staged dataset.
  Intermediate.prototype.stagedPage = function (key, offset, limit) {
    return rowsOf(this.db, 'select * from ' + stagingTable(key) + ' order by rowid limit ? offset ?', [limit, offset]);
  };
  // The problems found while staging, and those of the whole (one ledger row).
  Intermediate.prototype.validate = function () {
    var problems = this.problems.slice();
    var ledgerRows = this.stagedCount('ledger');
    if (ledgerRows !== 1) problems.unshift('账簿信息应为一行，实为 ' + ledgerRows + ' 行');
    return problems.slice(0, 20);
  };

  // Makes the O_ tables from the staged datasets in one transaction, a chunk at a time:
  // inside SQLite (Ledger.chunkStatements) for every dataset whose values translate the
  // same there, through Ledger.Translator otherwise. progress(done, total, dataset
  // title), at most four times a second. job.canceled stops it between chunks and rolls
  // everything back.
  Intermediate.prototype.write = async function (job, progress) {
    var db = this.db;
    var self = this;
    var total = Ledger.DATASETS.reduce(function (n, d) { return n + self.stagedCount(d.key); }, 0);
    var done = 0;
    var inserts = {};   // table -> its prepared insert
    var chunks = {};    // translation statements of the dataset being written
    var chunkUses = {};  // statement -> how many parameters it takes
    var failure = null;
    var onRun = function (err) { if (err) failure = err; };
    // Each row of a chunk bound to its table's prepared insert.
    var put = function (part) {
      Object.keys(part).forEach(function (table) {
        var rows = part[table];
        var statement = inserts[table];
        for (var r = 0; r < rows.length; r++) {
          statement.reset();
          statement.run(rows[r], onRun);
          if (failure) throw new Error(table + '：' + failure);
        }
      });
    };
    var slice = new TimeSlice(progress);
    var step = async function (title) {
      await slice.after(done, total, title);
      if (job.canceled) throw new CanceledError();
    };
    var translator = new Ledger.Translator();
    this.translatedBy = {};
    // The dataset inside SQLite, rows first..last at a time.
    var translate = async function (d) {
      var key = d.key;
      var plain = self.plainText[key] === true;
      var next = Ledger.nextCurrencyValue(key);
      if (next) {
        // Values seen in an earlier dataset are in W_currency already, with their codes.
        var map = db.prepare('insert into W_currency values (?, ?)');
        for (var after = 0, found; (found = rowsOf(db, next, [after])).length; after = found[0][0]) {
          var value = found[0][1];
          translator.seeCurrency(value);
          map.reset();
          map.run([value, Ledger.currencyCode(value) || translator.base], onRun);
          if (failure) break;
        }
        map.finalize(function () {});
        if (failure) throw new Error(failure);
      }
      if (key === 'assistants') {
        Ledger.assistantTypeStatements(plain).forEach(function (sql) { check(function (cb) { db.exec(sql, cb); }); });
      }
      Ledger.chunkStatements(key, translator.lengths, plain).forEach(function (sql, i) {
        var used = 0;
        sql.replace(/\?(\d)/g, function (m, n) { used = Math.max(used, Number(n)); return m; });
        chunks[i] = db.prepare(sql);
        chunkUses[i] = used;
        if (!chunks[i]) throw new Error('无法准备写入语句：' + sql);
      });
      var rows = self.stagedCount(key);
      var size = 2000;
      for (var first = 1, last = 0; first <= rows; first = last + 1) {
        last = Math.min(rows, first + size - 1);
        var params = [first, last, translator.base, translator.month];
        var started = Date.now();
        Object.keys(chunks).forEach(function (i) {
          chunks[i].reset();
          chunks[i].run(params.slice(0, chunkUses[i]), onRun);
          if (failure) throw new Error(d.title + '：' + failure);
        });
        done += last - first + 1;
        // About 10 ms of work a chunk: the page stays responsive between them.
        size = Math.max(500, Math.min(100000, Math.round(size * 10 / Math.max(1, Date.now() - started))));
        await step(d.title);
      }
      finishAll(chunks);
    };
    // The dataset through Ledger.Translator, a chunk at a time.
    var translateHere = async function (d) {
      var last = 0;
      for (;;) {
        var rows = rowsOf(db, 'select rowid, * from ' + stagingTable(d.key) + ' where rowid > ? order by rowid limit ?',
          [last, CHUNK]);
        if (rows.length) last = rows[rows.length - 1][0];
        // Every dataset is offered at least once: the ledger's row shapes the rest even when missing.
        if (rows.length || d.key === 'ledger') put(translator.add(d.key, rows.map(function (r) { return r.slice(1); })));
        done += rows.length;
        await step(d.title);
        if (rows.length < CHUNK) break;
      }
    };
    check(function (cb) { db.exec('begin', cb); });
    try {
      Object.keys(Ledger.TABLES).forEach(function (table) {
        check(function (cb) { db.exec('drop table if exists ' + table, cb); });
        check(function (cb) { db.exec(Ledger.createStatement(table), cb); });
        var sql = Ledger.insertStatement(table);
        inserts[table] = db.prepare(sql);
        if (!inserts[table]) throw new Error('无法准备写入语句：' + sql);
      });
      check(function (cb) { db.exec('drop table if exists W_currency', cb); });
      check(function (cb) { db.exec('create temp table W_currency (raw primary key, code)', cb); });
      check(function (cb) { db.exec('drop table if exists W_voucherStarts', cb); });
      check(function (cb) { db.exec('create temp table W_voucherStarts (r integer primary key)', cb); });
      for (var i = 0; i < Ledger.DATASETS.length; i++) {
        var d = Ledger.DATASETS[i];
        var inSql = !self.translateInPage && Ledger.sqlTranslatable(d.key) &&
          !rowsOf(db, Ledger.sqlUntranslatable(d.key))[0][0];
        self.translatedBy[d.key] = inSql ? 'sqlite' : 'page';
        if (inSql) await translate(d); else await translateHere(d);
      }
      put(translator.finish());
      finishAll(inserts);
      check(function (cb) { db.exec('drop table W_currency', cb); });
      check(function (cb) { db.exec('drop table W_voucherStarts', cb); });
      Ledger.INDEXES.forEach(function (sql) { check(function (cb) { db.exec(sql, cb); }); });
      check(function (cb) { db.exec('commit', cb); });
    } catch (e) {
      finishAll(inserts);
      finishAll(chunks);
      db.exec('rollback', function () {});
      throw e;
    }
    progress(total, total, '');
    return total;
  };
  // Counts per O_ table as they now stand in the database.
  Intermediate.prototype.counts = function () {
    var db = this.db;
    var counts = {};
    Object.keys(Ledger.TABLES).forEach(function (t) {
      db.get('select count(*) from ' + t, function (err, row) { counts[t] = err || !row ? 0 : row[0]; });
    });
    return counts;
  };
  // The account set's name as written into O_AccountSet.
  Intermediate.prototype.accountName = function () {
    var rows = rowsOf(this.db, 'select name from O_AccountSet order by XID limit 1');
    return rows.length ? rows[0][0] : '';
  };
  // Records the package will hold (what dumpAsync's progress counts up to).
  Intermediate.prototype.packageRecords = function () {
    var c = this.counts();
    return ['O_AccountSet', 'O_Currency', 'O_Title', 'O_TitleBalance', 'O_AssistantType', 'O_AssistantExtend',
      'O_Assistant', 'O_AssistantBalance', 'O_Docs'].reduce(function (n, t) { return n + (c[t] || 0); }, 0);
  };
  // Writes the standard package off the page's thread; resolves with the zip's path and
  // rejects with the module's message. onProgress({group, files, records}) as it goes.
  Intermediate.prototype.dump = function (account, onProgress) {
    return velmora.requireModule('korvel').dumpAsync(this.db, account, onProgress);
  };
  Intermediate.prototype.close = function () {
    if (this.db) this.db.close(function () {});
    this.db = null;
  };

  // A package name part from the account set's name: no path separators or reserved characters.
  function accountText(name) {
    var t = String(name || '').replace(/[\\/:*?"<>|\x00-\x1f]/g, '_').trim();
    return t || '账套';
  }

  // The index written beside the zip: [{filePath, recordCount}].
  function readIndex(zipPath) {
    var folder = zipPath.replace(/\.zip$/i, '');
    return velmora.query('korvel/txt/load', { FileName: folder + '/index.json' })
      .then(function (answer) { return JSON.parse(answer.data); });
  }

  function fileName(path) { return path.replace(/^.*[\\/]/, ''); }

  // Fetches the grant for one archive from the web service: {host, accessid, policy, signature, dir, fileName}.
  // options.signal withdraws it, as it does the upload.
  function fetchGrant(grantUrl, zipPath, options) {
    if (!grantUrl) {
      return Promise.reject(new Error('未配置上传授权地址（app.config 的 "bench.grantUrl"）'));
    }
    var url = grantUrl + (grantUrl.indexOf('?') < 0 ? '?' : '&') + 'file=' + encodeURIComponent(fileName(zipPath));
    return velmora.query('simplehttp/http.get', { url: url }, options).then(function (answer) {
      var grant;
      try { grant = JSON.parse(answer.data); } catch (e) { throw new Error('上传授权不是 JSON：' + String(answer.data).slice(0, 200)); }
      var missing = ['host', 'accessid', 'policy', 'signature', 'dir', 'fileName'].filter(function (k) {
        return typeof grant[k] !== 'string';
      });
      if (missing.length) throw new Error('上传授权缺少字段：' + missing.join(', '));
      return grant;
    });
  }

  function upload(zipPath, grant, options) {
    return velmora.query('korvel/oss/upload', { filename: zipPath, body: grant }, options);
  }

  window.Package = {
    Intermediate: Intermediate,
    CanceledError: CanceledError,
    accountText: accountText,
    readIndex: readIndex,
    fetchGrant: fetchGrant,
    upload: upload,
    fileName: fileName
  };
})();
