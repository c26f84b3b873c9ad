// The migration bench: source -> preview -> intermediate database -> standard package -> upload.
// Every step goes through the host's native functions; every failure shows the system's message.
(function () {
  'use strict';

  var PAGE_SIZE = 50;
  var MONEY = /金额|余额|累计借方$|累计贷方$|本年借方$|本年贷方$/;   // amount columns: two decimals
  var params = new URLSearchParams(location.search);
  var state = {
    source: 'excel',
    read: null,          // what was read: {counts: {dataset: rows}, batches}
    db: null,            // Package.Intermediate: the staged datasets, then the O_ tables
    zip: null,
    index: null,
    job: null,           // the running cancellable step
    previewKey: 'ledger',
    previewPage: 0,
    exeDir: ''
  };

  function $(id) { return document.getElementById(id); }
  function el(tag, attrs, children) {
    var e = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) {
      if (k === 'text') e.textContent = attrs[k];
      else if (k === 'class') e.className = attrs[k];
      else e.setAttribute(k, attrs[k]);
    });
    (children || []).forEach(function (c) { e.appendChild(c); });
    return e;
  }
  function fmt(n) { return Number(n).toLocaleString('zh-CN'); }

  // ---- test and screenshot hooks: "report" receives each step's outcome ----
  var reportBase = params.get('report');
  function report(name, value) {
    if (!reportBase) return Promise.resolve();
    return fetch(reportBase + encodeURIComponent(name), { method: 'POST', body: JSON.stringify(value) })
      .catch(function () {});
  }

  // ---- messages and progress ----
  // A failure as the page shows it: the system's own message and code.
  function describe(error) {
    if (error instanceof velmora.VelmoraError) {
      if (error.code === velmora.codes.CANCELED) return '已取消';
      return error.message ? error.message + '（代码 ' + error.code + '）' : '失败（代码 ' + error.code + '）';
    }
    return (error && error.message) || String(error);
  }

  function message(step, text, kind) {
    var box = $(step + '-message');
    box.textContent = text || '';
    box.className = 'message' + (kind ? ' ' + kind : '');
  }
  function progress(step, done, total, label) {
    var bar = $(step + '-progress');
    bar.hidden = false;
    // A waiting bar's fill is the mover's (below).
    if (!bar.classList.contains('waiting')) {
      bar.querySelector('.fill').style.transform = 'scaleX(' + (total ? Math.round(100 * done / total) / 100 : 0) + ')';
    }
    bar.querySelector('.label').textContent = label || '';
  }
  // Progress is shown at most four times a second: each change repaints the window, and
  // a read or a dump reports far more often than that.
  var SHOWN_EVERY_MS = 250;
  function Throttle() { this.at = 0; }
  // True when it is time to show progress again (always when forced).
  Throttle.prototype.due = function (forced) {
    var now = Date.now();
    if (!forced && now - this.at < SHOWN_EVERY_MS) return false;
    this.at = now;
    return true;
  };

  // Bars of steps whose length the host does not report: step -> the timer moving it,
  // and what it shows at its next tick.
  var movers = {};
  var nextShown = {};
  function hideProgress(step) {
    clearInterval(movers[step]);
    delete movers[step];
    delete nextShown[step];
    var bar = $(step + '-progress');
    bar.hidden = true;
    bar.classList.remove('waiting');
    bar.querySelector('.fill').style.transform = '';
  }
  // A step whose length the host does not report (the read, the upload): a bar that moves
  // a notch four times a second, so the window repaints four times a second and not at
  // every display frame. The label (and show, a function that updates more of the page)
  // change at the bar's next tick, in the same repaint.
  function waiting(step, label, show) {
    if (movers[step]) {
      nextShown[step] = { label: label, show: show };
      return;
    }
    progress(step, 0, 0, label);
    if (show) show();
    var bar = $(step + '-progress');
    bar.classList.add('waiting');
    var fill = bar.querySelector('.fill');
    fill.style.transform = 'translateX(0)';
    var at = 0;
    var by = 10;
    movers[step] = setInterval(function () {
      if (at + by > 70 || at + by < 0) by = -by;
      at += by;
      fill.style.transform = 'translateX(' + (at / 0.3) + '%)';   // the fill is 30% wide
      var next = nextShown[step];
      if (!next) return;
      delete nextShown[step];
      bar.querySelector('.label').textContent = next.label;
      if (next.show) next.show();
    }, 250);
  }

  // Marks a step running: its buttons off, its cancel button on.
  function busy(step, job) {
    state.job = job;
    document.body.classList.toggle('busy', !!job);
    var cancel = $(step + '-cancel');
    if (cancel) cancel.hidden = !job;
  }

  // ---- step navigation ----
  var STEPS = ['source', 'preview', 'write', 'dump', 'upload'];
  function reach(step) {
    var i = STEPS.indexOf(step);
    STEPS.forEach(function (s, j) {
      var item = document.querySelector('#steps li[data-step="' + s + '"]');
      item.classList.toggle('reached', j <= i);
      item.classList.toggle('done', j < i);
    });
    show(step);
  }
  function show(step) {
    STEPS.forEach(function (s) {
      $('step-' + s).hidden = s !== step;
      document.querySelector('#steps li[data-step="' + s + '"]').classList.toggle('current', s === step);
    });
  }
  // Going back to an earlier step drops what later steps made from it.
  function resetFrom(step) {
    var i = STEPS.indexOf(step);
    if (i <= STEPS.indexOf('dump')) { state.zip = null; state.index = null; }
    if (i <= STEPS.indexOf('preview')) {
      if (state.db) state.db.close();
      state.db = null;
      state.read = null;
    }
  }

  // ---- 1. source ----
  function chooseSource(kind) {
    state.source = kind;
    document.querySelectorAll('#source-tabs button').forEach(function (b) {
      b.classList.toggle('active', b.dataset.source === kind);
    });
    $('source-excel').hidden = kind !== 'excel';
    $('source-db').hidden = kind !== 'db';
    message('source', '');
  }

  function buildDriverForm() {
    var select = $('db-driver');
    Sources.DbSource.DRIVERS.forEach(function (d) { select.appendChild(el('option', { value: d.id, text: d.label })); });
    select.addEventListener('change', renderDriverFields);
    renderDriverFields();
    var list = $('db-statements');
    Ledger.DATASETS.forEach(function (d) {
      var input = el('input', { type: 'text', id: 'sql-' + d.key, spellcheck: 'false' });
      input.value = d.sql;
      var button = el('button', { type: 'button', class: 'small', text: '预览' });
      button.addEventListener('click', function () { previewStatement(d); });
      list.appendChild(el('label', { class: 'statement' }, [el('span', { text: d.title }), input, button]));
    });
  }
  function renderDriverFields() {
    var driver = Sources.DbSource.DRIVERS.filter(function (d) { return d.id === $('db-driver').value; })[0];
    var box = $('db-fields');
    var old = dbValues();
    box.textContent = '';
    driver.fields.forEach(function (f) {
      var input = el('input', { type: f === 'Password' ? 'password' : 'text', id: 'db-' + f, spellcheck: 'false',
        autocomplete: 'off' });
      input.value = old[f] !== undefined ? old[f] : (f === 'Port' ? driver.port || '' : '');
      var row = [el('span', { text: Sources.DbSource.FIELD_LABELS[f] }), input];
      if (driver.id === 'MSAcc' && f === 'Database') {
        var browse = el('button', { type: 'button', class: 'small', text: '浏览…' });
        browse.addEventListener('click', chooseAccessFile);
        row.push(browse);
      }
      box.appendChild(el('label', { class: 'field' }, row));
    });
  }
  function dbValues() {
    var values = {};
    document.querySelectorAll('#db-fields input').forEach(function (i) { values[i.id.slice(3)] = i.value; });
    return values;
  }
  function currentConnection() { return Sources.DbSource.connection($('db-driver').value, dbValues()); }

  function chooseAccessFile() {
    Sources.DbSource.chooseAccessFile().then(function (f) {
      if (!f) return;
      $('db-Database').value = f.db;
      $('db-SystemDB').value = f.SystemDB;
    }, function (e) { message('source', describe(e), 'bad'); });
  }

  function testConnection() {
    message('source', '正在连接…');
    return Sources.DbSource.test(currentConnection()).then(function () {
      message('source', '连接成功', 'ok');
      return true;
    }, function (e) {
      message('source', '连接失败：' + describe(e), 'bad');
      return false;
    });
  }

  function previewStatement(d) {
    var job = new Sources.Job();
    busy('source', job);
    message('source', '正在预览 ' + d.title + '…');
    var box = $('db-preview');
    box.textContent = '';
    return Sources.DbSource.preview(currentConnection(), $('sql-' + d.key).value, job).then(function (p) {
      message('source', d.title + '：' + p.columns.length + ' 列' + (p.columns.length !== d.columns.length
        ? '（模板为 ' + d.columns.length + ' 列，按列的顺序对应）' : ''), p.columns.length >= d.columns.length ? 'ok' : 'bad');
      var head = el('tr', {}, p.columns.map(function (c, i) {
        return el('th', { text: c, title: d.columns[i] ? '对应：' + d.columns[i] : '多余的列' });
      }));
      var row = el('tr', {}, (p.row || []).map(function (v) { return el('td', { text: v === null ? '' : String(v) }); }));
      box.appendChild(el('table', { class: 'grid' }, [el('thead', {}, [head]), el('tbody', {}, p.row ? [row] : [])]));
      return p;
    }, function (e) {
      message('source', d.title + ' 预览失败：' + describe(e), 'bad');
    }).then(function (p) { busy('source', null); return p; });
  }

  function statements() {
    var s = {};
    Ledger.DATASETS.forEach(function (d) { s[d.key] = $('sql-' + d.key).value; });
    return s;
  }

  // Rows read so far per dataset, shown while reading.
  function showReadCounts(counts, current) {
    var list = $('source-counts');
    list.textContent = '';
    Ledger.DATASETS.forEach(function (d) {
      if (counts[d.key] === undefined) return;
      list.appendChild(el('tr', { class: d.key === current ? 'current' : '' },
        [el('td', { text: d.title }), el('td', { class: 'num', text: fmt(counts[d.key]) })]));
    });
  }

  async function readSource() {
    resetFrom('preview');
    var job = new Sources.Job();
    busy('source', job);
    message('source', '');
    var counts = {};
    $('source-counts').textContent = '';
    var onProgress = function (index, total, title, rows) {
      var d = Ledger.DATASETS[Math.min(index, total - 1)];
      counts[d.key] = rows;
      // A journey may press "取消" itself once a dataset has this many rows (tests).
      if (state.cancelAt && d.key === state.cancelAt.dataset && rows >= state.cancelAt.rows) job.cancel();
      waiting('source', '正在读取 ' + title + '（' + (index + 1) + '/' + total + '）：已读 ' + fmt(rows) + ' 行',
        function () { showReadCounts(counts, d.key); });
    };
    var db = new Package.Intermediate();
    var staging = false;
    try {
      if (state.source === 'excel' && !$('excel-path').value.trim()) throw new Error('请先选择导入模板文件');
      await db.open();
      db.beginStaging();
      staging = true;
      var read = state.source === 'excel'
        ? await Sources.ExcelSource.load($('excel-path').value.trim(), job, db, onProgress)
        : await Sources.DbSource.load(currentConnection(), statements(), job, db, onProgress, state.batchRows);
      showReadCounts(counts, null);
      var problems = db.validate();
      if (problems.length) throw new Error('数据不完整：' + problems.join('；'));
      db.endStaging(true);
      staging = false;
      state.db = db;
      state.read = read;
      busy('source', null);
      hideProgress('source');
      renderPreview();
      reach('preview');
      report('journey-read', { counts: read.counts, batches: read.batches || null, via: state.source === 'excel' ? 'sheets' : 'cursors',
        inMemory: db.inMemory() });
      return true;
    } catch (e) {
      if (staging) db.endStaging(false);
      db.close();
      busy('source', null);
      hideProgress('source');
      message('source', '读取失败：' + describe(e), e.code === velmora.codes.CANCELED ? '' : 'bad');
      report('journey-read', { error: describe(e) });
      return false;
    }
  }

  // ---- 2. preview (paged: never more than PAGE_SIZE rows in the page) ----
  function renderPreview() {
    var tabs = $('preview-tabs');
    tabs.textContent = '';
    Ledger.DATASETS.forEach(function (d) {
      var b = el('button', { type: 'button', class: d.key === state.previewKey ? 'active' : '' },
        [el('span', { text: d.title }), el('span', { class: 'count', text: fmt(state.read.counts[d.key]) })]);
      b.addEventListener('click', function () { state.previewKey = d.key; state.previewPage = 0; renderPreview(); });
      tabs.appendChild(b);
    });
    var d = Ledger.DATASETS.filter(function (x) { return x.key === state.previewKey; })[0];
    var count = state.read.counts[d.key];
    var pages = Math.max(1, Math.ceil(count / PAGE_SIZE));
    state.previewPage = Math.min(state.previewPage, pages - 1);
    var first = state.previewPage * PAGE_SIZE;
    var rows = state.db.stagedPage(d.key, first, PAGE_SIZE);
    var head = el('tr', {}, [el('th', { class: 'num', text: '#' })].concat(d.columns.map(function (c) { return el('th', { text: c }); })));
    var body = el('tbody');
    rows.forEach(function (r, i) {
      var tr = el('tr', {}, [el('td', { class: 'num', text: String(first + i + 1) })]);
      d.columns.forEach(function (c, j) {
        var v = r[j];
        var shown = v === null || v === undefined ? '' : String(v);
        if (typeof v === 'number' && MONEY.test(c)) shown = v.toLocaleString('zh-CN', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
        tr.appendChild(el('td', { class: typeof v === 'number' ? 'num' : '', text: shown }));
      });
      body.appendChild(tr);
    });
    var table = $('preview-table');
    table.textContent = '';
    table.appendChild(el('thead', {}, [head]));
    table.appendChild(body);
    $('preview-page').textContent = count
      ? '第 ' + (first + 1) + '–' + Math.min(first + PAGE_SIZE, count) + ' 行，共 ' + fmt(count) + ' 行'
      : '没有数据行';
    $('preview-prev').disabled = state.previewPage === 0;
    $('preview-next').disabled = state.previewPage >= pages - 1;
    var c = state.read.counts;
    $('preview-summary').textContent = '将写入：科目 ' + fmt(c.titles) + '，辅助项目 ' + fmt(c.assistants) +
      '，辅助余额 ' + fmt(c.assistantBalances) + '，凭证分录 ' + fmt(c.vouchers) + '（币别在写入时汇总）';
  }

  // ---- 3. write the intermediate database ----
  async function writeDatabase() {
    resetFrom('write');
    reach('write');
    var job = new Sources.Job();
    busy('write', job);
    message('write', '');
    $('write-counts').textContent = '';
    var db = state.db;
    try {
      var total = await db.write(job, function (done, all, title) {
        progress('write', done, all, title ? '正在写入 ' + title + '：' + fmt(done) + ' / ' + fmt(all) : '已写入 ' + fmt(all) + ' 行');
      });
      var counts = db.counts();
      var list = $('write-counts');
      Object.keys(counts).forEach(function (tname) {
        list.appendChild(el('tr', {}, [el('td', { text: tname }), el('td', { class: 'num', text: fmt(counts[tname]) })]));
      });
      message('write', '中间库已写好：' + fmt(total) + ' 行', 'ok');
      $('write-next').hidden = false;
      report('journey-write', { rows: total, counts: counts });
      return true;
    } catch (e) {
      hideProgress('write');
      var canceled = e instanceof Package.CanceledError;
      message('write', canceled ? '已取消，中间库未保留任何数据' : '写入失败：' + describe(e), canceled ? '' : 'bad');
      report('journey-write', { error: describe(e) });
      return false;
    } finally {
      busy('write', null);
    }
  }

  // ---- 4. dump the standard package ----
  async function dumpPackage() {
    resetFrom('dump');
    reach('dump');
    message('dump', '正在生成标准包…');
    $('dump-result').hidden = true;
    document.body.classList.add('busy');
    var reports = 0;
    try {
      var account = Package.accountText(state.db.accountName());
      var records = state.db.packageRecords();
      var shown = new Throttle();
      // The package is written off the page's thread: the page stays live and the bar moves.
      state.zip = await state.db.dump(account, function (p) {
        reports++;
        if (!shown.due(false)) return;
        progress('dump', p.records, records, '正在写入 ' + p.group + '：' + fmt(p.records) + ' / ' + fmt(records) +
          ' 条记录，' + p.files + ' 个文件');
      });
      state.index = await Package.readIndex(state.zip);
    } catch (e) {
      message('dump', '生成失败：' + describe(e), 'bad');
      report('journey-dump', { error: describe(e) });
      return false;
    } finally {
      document.body.classList.remove('busy');
      hideProgress('dump');
    }
    $('dump-zip').textContent = state.zip;
    var body = $('dump-index');
    body.textContent = '';
    var sum = 0;
    state.index.forEach(function (entry) {
      sum += entry.recordCount;
      body.appendChild(el('tr', {}, [el('td', { text: entry.filePath }), el('td', { class: 'num', text: fmt(entry.recordCount) })]));
    });
    $('dump-total').textContent = state.index.length + ' 个文件，' + fmt(sum) + ' 条记录';
    $('dump-result').hidden = false;
    message('dump', '标准包已生成', 'ok');
    report('journey-dump', { zip: state.zip, index: state.index, progressReports: reports });
    return true;
  }

  // ---- 5. upload ----
  function grantUrl() { return params.get('grantUrl') || ''; }

  function uploadPackage() {
    reach('upload');
    var job = new Sources.Job();
    busy('upload', job);
    message('upload', '');
    waiting('upload', '正在获取上传授权…');
    return Package.fetchGrant(grantUrl(), state.zip, job).then(function (grant) {
      waiting('upload', '正在上传 ' + Package.fileName(state.zip) + '…');
      return Package.upload(state.zip, grant, job).then(function (answer) {
        message('upload', '上传成功：' + grant.dir + grant.fileName + '.zip', 'ok');
        $('upload-start').textContent = '重新上传';
        report('journey', { uploaded: true, code: answer.code, zip: state.zip, index: state.index });
        return true;
      });
    }).catch(function (e) {
      message('upload', '上传失败：' + describe(e), 'bad');
      report('journey', { uploaded: false, error: describe(e), code: e.code, zip: state.zip, index: state.index });
      return false;
    }).then(function (ok) { busy('upload', null); hideProgress('upload'); return ok; });
  }

  // ---- wiring ----
  function wire() {
    document.querySelectorAll('#source-tabs button').forEach(function (b) {
      b.addEventListener('click', function () { chooseSource(b.dataset.source); });
    });
    document.querySelectorAll('#steps li').forEach(function (li) {
      li.addEventListener('click', function () {
        if (li.classList.contains('reached') && !document.body.classList.contains('busy')) show(li.dataset.step);
      });
    });
    $('excel-browse').addEventListener('click', function () {
      Sources.ExcelSource.choose().then(function (path) { if (path) $('excel-path').value = path; },
        function (e) { message('source', describe(e), 'bad'); });
    });
    $('excel-sample').addEventListener('click', function () {
      $('excel-path').value = state.exeDir + '/www/samples/sample-ledger-template.xlsx';
    });
    $('db-test').addEventListener('click', testConnection);
    $('source-read').addEventListener('click', readSource);
    ['source', 'write', 'upload'].forEach(function (step) {
      $(step + '-cancel').addEventListener('click', function () { if (state.job) state.job.cancel(); });
    });
    $('preview-prev').addEventListener('click', function () { state.previewPage--; renderPreview(); });
    $('preview-next').addEventListener('click', function () { state.previewPage++; renderPreview(); });
    $('preview-back').addEventListener('click', function () { show('source'); });
    $('preview-next-step').addEventListener('click', writeDatabase);
    $('write-next').addEventListener('click', dumpPackage);
    $('dump-next').addEventListener('click', function () { reach('upload'); });
    $('upload-start').addEventListener('click', uploadPackage);
    $('upload-url').textContent = grantUrl() || '（未配置：请在 app.config 中设置 "bench.grantUrl"）';
    buildDriverForm();
  }

  // A journey given in the address ("journey" = JSON) runs the steps by itself, through the
  // same controls a user would use; tests and the README's screenshots use it.
  async function autoRun(journey) {
    var pause = function () { return new Promise(function (r) { setTimeout(r, journey.stepDelay || 0); }); };
    var fail = function (step) { report('journey', { error: $(step + '-message').textContent }); };
    await pause();
    chooseSource(journey.source);
    if (journey.source === 'excel') {
      $('excel-path').value = journey.file || (state.exeDir + '/www/samples/sample-ledger-template.xlsx');
    } else {
      $('db-driver').value = journey.driver;
      renderDriverFields();
      Object.keys(journey.fields || {}).forEach(function (f) { if ($('db-' + f)) $('db-' + f).value = journey.fields[f]; });
      Object.keys(journey.statements || {}).forEach(function (k) { $('sql-' + k).value = journey.statements[k]; });
      if (!(await testConnection())) return fail('source');
      if (journey.preview !== false) await previewStatement(Ledger.DATASETS[4]);
    }
    report('journey-step', 'source');
    await pause();
    if (journey.previewTab) state.previewKey = journey.previewTab;
    if (journey.batchRows) state.batchRows = journey.batchRows;
    if (journey.cancelAt) state.cancelAt = journey.cancelAt;
    if (!(await readSource())) return fail('source');
    report('journey-step', 'preview');
    await pause();
    if (!(await writeDatabase())) return fail('write');
    report('journey-step', 'write');
    await pause();
    if (!(await dumpPackage())) return fail('dump');
    report('journey-step', 'dump');
    await pause();
    if (journey.upload === false) return;
    await uploadPackage();
    report('journey-step', 'upload');
  }

  async function start() {
    wire();
    if (!velmora.available()) {
      message('source', '本页面无法调用本机功能：请在 Velmora 中打开。', 'bad');
      return;
    }
    try {
      state.exeDir = (await velmora.query('app/pathparam')).exePath;
      var name = (await velmora.query('app/productname')).productname;
      document.title = name;
      var logo = /** @type {HTMLImageElement} */ (/** @type {unknown} */ (document.querySelector('#titlebar .logo')));
      await new Promise(function (done) {
        if (logo.complete) done(); else { logo.onload = done; logo.onerror = done; }
      });
      report('bench-ready', { name: name, exePath: state.exeDir, logo: logo.naturalWidth > 0 ? logo.getAttribute('src') : '' });
    } catch (e) {
      message('source', '无法取得程序目录：' + describe(e), 'bad');
    }
    reach('source');
    var journey = params.get('journey');
    if (journey) autoRun(JSON.parse(journey));
  }

  document.addEventListener('DOMContentLoaded', start);
})();
