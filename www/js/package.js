// The intermediate database in the page (node-sqlite3 module), the standard package made
// from it (korvel module) and the package's upload with a grant from the web service.
(function () {
  'use strict';

  var CHUNK = 400;   // rows written between two repaints of the progress bar

  function nextFrame() { return new Promise(function (r) { setTimeout(r, 0); }); }

  // The module's callbacks carry SQLite's message as their first argument; turn it into a throw.
  function check(fn) {
    var failure = null;
    fn(function (err) { if (err) failure = err; });
    if (failure) throw new Error(failure);
  }

  function CanceledError() { this.name = 'CanceledError'; this.message = '已取消'; }
  CanceledError.prototype = Object.create(Error.prototype);

  // One intermediate database: opened in memory, filled once, dumped, closed.
  function Intermediate() {
    this.db = null;
  }
  Intermediate.prototype.open = function () {
    var self = this;
    var sqlite = Native.require('node-sqlite3');
    return new Promise(function (resolve, reject) {
      var db = new sqlite.Database(':memory:', function (err) {
        if (err) reject(new Error(err)); else { self.db = db; resolve(); }
      });
    });
  };
  // Writes every O_ table in one transaction; progress(done, total, table).
  // job.canceled stops it between chunks and rolls everything back.
  Intermediate.prototype.write = async function (tables, job, progress) {
    var db = this.db;
    var names = Object.keys(Ledger.TABLES);
    var total = names.reduce(function (n, t) { return n + tables[t].length; }, 0);
    var done = 0;
    check(function (cb) { db.exec('begin', cb); });
    try {
      for (var i = 0; i < names.length; i++) {
        var table = names[i];
        check(function (cb) { db.exec(Ledger.createStatement(table), cb); });
        var rows = tables[table];
        // A prepared statement keeps its place between runs: reset before binding the next row.
        var stmt = db.prepare(Ledger.insertStatement(table));
        try {
          for (var r = 0; r < rows.length; r++) {
            check(function (cb) { stmt.run(rows[r], cb); });
            stmt.reset();
            done++;
            if (done % CHUNK === 0) {
              progress(done, total, table);
              await nextFrame();
              if (job.canceled) throw new CanceledError();
            }
          }
        } finally {
          stmt.finalize();
        }
      }
      check(function (cb) { db.exec('commit', cb); });
    } catch (e) {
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
  // Writes the standard package; answers the zip's path. Throws the module's message.
  Intermediate.prototype.dump = function (account) {
    return Native.require('korvel').dump(this.db, account);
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
    return Native.askJson('korvel/txt/load', { FileName: folder + '/index.json' })
      .then(function (answer) { return JSON.parse(answer.data); });
  }

  function fileName(path) { return path.replace(/^.*[\\/]/, ''); }

  // Fetches the grant for one archive from the web service: {host, accessid, policy, signature, dir, fileName}.
  function fetchGrant(grantUrl, zipPath) {
    if (!grantUrl) {
      return Promise.reject(new Error('未配置上传授权地址（app.config 的 "bench.grantUrl"）'));
    }
    var url = grantUrl + (grantUrl.indexOf('?') < 0 ? '?' : '&') + 'file=' + encodeURIComponent(fileName(zipPath));
    return Native.askJson('simplehttp/http.get', { url: url }).then(function (answer) {
      var grant;
      try { grant = JSON.parse(answer.data); } catch (e) { throw new Error('上传授权不是 JSON：' + String(answer.data).slice(0, 200)); }
      var missing = ['host', 'accessid', 'policy', 'signature', 'dir', 'fileName'].filter(function (k) {
        return typeof grant[k] !== 'string';
      });
      if (missing.length) throw new Error('上传授权缺少字段：' + missing.join(', '));
      return grant;
    });
  }

  function upload(zipPath, grant) {
    return Native.askJson('korvel/oss/upload', { filename: zipPath, body: grant });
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
