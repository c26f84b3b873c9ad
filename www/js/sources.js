// Where a ledger comes from: an import template workbook or a database, each read through
// the host's routes into the five datasets of Ledger.DATASETS.
(function () {
  'use strict';

  // Runs steps one after another: each query is sent with the job as its options, so
  // cancel() withdraws the running one and the later ones are never sent.
  function Job() {
    this.canceled = false;
    this.controller = new AbortController();
    this.signal = this.controller.signal;
  }
  Job.prototype.cancel = function () {
    this.canceled = true;
    this.controller.abort();
  };

  var ExcelSource = {
    // Shows the host's file dialog; resolves with the chosen path, or null when closed.
    choose: function () {
      return velmora.query('korvel/excel/select', { filter: 'Excel 工作簿 (*.xlsx;*.xls)|*.xlsx;*.xls|所有文件|*' })
        .then(function (answer) { return answer && answer.Count > 0 ? answer.Files[0].db : null; },
          function (e) { if (e.code === velmora.codes.DIALOG_CANCELLED) return null; throw e; });
    },
    // Reads the five sheets into the staging database; progress(index, total, title, rows)
    // after each. Resolves with the rows read per dataset.
    load: function (path, job, staging, progress) {
      var counts = {};
      var sets = Ledger.DATASETS;
      var chain = Promise.resolve();
      sets.forEach(function (d, i) {
        chain = chain.then(function () {
          progress(i, sets.length, d.title, 0);
          return velmora.query('korvel/excel/load', { FileName: path, SheetName: d.sheet }, job);
        }).then(function (rows) {
          var n = staging.stage(d, rows || [], 0);
          counts[d.key] = n;
          progress(i, sets.length, d.title, n);
        }, function (e) {
          if (e instanceof velmora.VelmoraError && e.code !== velmora.codes.CANCELED) e.message = d.sheet + '：' + e.message;
          throw e;
        });
      });
      return chain.then(function () { return { counts: counts }; });
    }
  };

  var BATCH_ROWS = 5000;   // rows per fetch of a cursor

  // Reads one statement through a cursor, a batch at a time, handing each answer's text
  // to take(text, rowsSoFar), which answers the rows it held. The next batch is asked for
  // before take() works on the last one, so its way through the host overlaps the page's
  // work: the page holds at most two batches. Cancelling the job withdraws the running
  // fetch (the host then closes the cursor); any other end closes it here.
  // Resolves with {rows, batches}.
  async function readCursor(connection, sql, job, batchRows, take) {
    var open = await velmora.query('korvel/database/open', { connection: connection, sql: sql }, job);
    var read = 0;
    var batches = 0;
    var done = false;
    // The answer's text, which take() hands SQLite as it stands; "done" is its last member.
    var fetch = function () {
      return velmora.queryText('korvel/database/fetch', { cursor: open.cursor, rows: batchRows },
        { signal: job && job.signal });
    };
    var next = null;
    try {
      var answer = await fetch();
      for (;;) {
        batches++;
        done = answer.endsWith(',"done":true}') ||
          (!answer.endsWith(',"done":false}') && JSON.parse(answer).done === true);
        next = done ? null : fetch();
        // Its failure is awaited below; one left behind by a failing take() is not.
        if (next) next.catch(function () {});
        read += take(answer, read);
        if (done) break;
        // Let go of this batch before the next arrives: one held meanwhile outlives the
        // engine's young-generation collections and stays until a full one.
        answer = null;
        answer = await next;
      }
    } finally {
      // A cursor that reached its end is closed already; closing again answers "" too.
      if (!done) velmora.query('korvel/database/close', { cursor: open.cursor }).catch(function () {});
    }
    return { rows: read, batches: batches, columns: open.columns.length };
  }

  // The five kinds of database a connection description can name, with the fields each needs.
  var DRIVERS = [
    { id: 'MySQL', label: 'MySQL / MariaDB', fields: ['Server', 'Port', 'Database', 'User_Name', 'Password'], port: '3306' },
    { id: 'MSSQL', label: 'SQL Server', fields: ['Server', 'Port', 'Database', 'User_Name', 'Password'], port: '1433' },
    { id: 'Ora', label: 'Oracle', fields: ['Server', 'Port', 'Database', 'User_Name', 'Password'], port: '1521' },
    { id: 'MSAcc', label: 'Access / 金蝶迷你账套文件', fields: ['Database', 'SystemDB', 'User_Name', 'Password'] },
    { id: 'ODBC', label: 'ODBC 数据源', fields: ['DataSource', 'Database', 'User_Name', 'Password'] }
  ];
  var FIELD_LABELS = { Server: '服务器', Port: '端口', Database: '数据库', User_Name: '用户名', Password: '密码',
    SystemDB: '工作组文件', DataSource: '数据源名 (DSN)' };

  var DbSource = {
    DRIVERS: DRIVERS,
    FIELD_LABELS: FIELD_LABELS,
    // The connection description from form values; empty fields are left out.
    connection: function (driverId, values) {
      var driver = DRIVERS.filter(function (d) { return d.id === driverId; })[0];
      var c = { DriverID: driverId };
      driver.fields.forEach(function (f) {
        var v = (values[f] || '').trim();
        if (v !== '') c[f] = f === 'Port' ? Number(v) || v : v;
      });
      return c;
    },
    test: function (connection) {
      return velmora.query('korvel/database/test', { connection: connection });
    },
    // Picks account-set files of the desktop program: resolves {db, SystemDB} or null.
    chooseAccessFile: function () {
      return velmora.query('korvel/database/select_file',
        { filter: '账套文件 (*.AIS;*.mdb;*.accdb)|*.AIS;*.mdb;*.accdb|所有文件|*' })
        .then(function (a) { return a && a.Count > 0 ? { db: a.Files[0].db, SystemDB: a.SystemDB } : null; },
          function (e) { if (e.code === velmora.codes.DIALOG_CANCELLED) return null; throw e; });
    },
    // Columns and the first row of one statement: {columns: [...names], row: [...] | null}.
    preview: function (connection, sql, job) {
      var result = {};
      return velmora.query('korvel/database/define', { connection: connection, sql: sql }, job)
        .then(function (fields) {
          result.columns = (fields || []).map(function (f) { return f.fieldName; });
          return velmora.query('korvel/database/get', { connection: connection, sql: sql }, job);
        })
        .then(function (rows) { result.row = rows && rows.length ? rows[0] : null; return result; });
    },
    // Reads every dataset with its statement (statements: {key: sql}) through a cursor
    // straight into the staging database; progress(index, total, title, rows read so far)
    // after each batch. Resolves with the rows and batches read per dataset.
    load: async function (connection, statements, job, staging, progress, batchRows) {
      var counts = {};
      var batches = {};
      var sets = Ledger.DATASETS;
      for (var i = 0; i < sets.length; i++) {
        var d = sets[i];
        progress(i, sets.length, d.title, 0);
        try {
          var read = await readCursor(connection, statements[d.key], job, batchRows || BATCH_ROWS, function (text, first) {
            var n = staging.stageAnswer(d, text, first);
            progress(i, sets.length, d.title, first + n);
            return n;
          });
        } catch (e) {
          if (e instanceof velmora.VelmoraError && e.code !== velmora.codes.CANCELED) e.message = d.title + '：' + e.message;
          throw e;
        }
        counts[d.key] = read.rows;
        batches[d.key] = read.batches;
      }
      return { counts: counts, batches: batches };
    }
  };

  window.Sources = { Job: Job, ExcelSource: ExcelSource, DbSource: DbSource };
})();
