'use strict';
// W1/W2/W3 through the page module, evaluated by sqlite_bench in a bare JavaScriptCore
// context. Globals from the bench: sqlite (the module object), N, DB_PATH.
// Each workload is a function the bench calls and times on its own.

var db = new sqlite.Database(DB_PATH);
db.exec('create table t(id INTEGER, code TEXT, name TEXT, amount REAL, qty INTEGER, memo TEXT)');

function w1() {
  var ins = db.prepare('insert into t(id, code, name, amount, qty, memo) values (?, ?, ?, ?, ?, ?)');
  db.exec('begin');
  for (var i = 0; i < N; i++) {
    ins.run(i, 'C' + i, '科目' + String(i).padStart(8, '0'), i * 1.25, i % 100, i % 3 === 0 ? null : 'm' + i);
    ins.reset();
  }
  db.exec('commit');
  ins.finalize();
}

// Untimed between W1 and W2, as the other implementations do it.
function index() {
  db.exec('create index t_id on t(id)');
}

var rowsRead = 0;
function w2() {
  var all = db.prepare('select id, code, name, amount, qty, memo from t');
  all.all(function (err, rows) { rowsRead = rows.length; });
  all.finalize();
  return rowsRead;
}

function w3() {
  var get = db.prepare('select name, amount from t where id = ?');
  var found = 0, sum = 0;
  function take(err, r) { if (r) { found++; sum += r[1]; } }
  db.exec('begin');
  for (var i = 0; i < N; i++) {
    get.reset();
    get.get((i * 7919) % N, take);
  }
  db.exec('commit');
  get.finalize();
  return found;
}

// W4: rows of 12 mixed values (as a page stages a fetched batch: numbers, short texts,
// Chinese texts, nulls) inserted with run(row, callback), the form most pages use.
// w4rows() builds 5,000 such rows, untimed; w4() inserts N of them.
var W4_COLUMNS = 12;
var w4data = null;
function w4row(i) {
  return [i, '2024-' + String(1 + i % 12).padStart(2, '0') + '-15', '记', String(i % 997), '摘要 第' + i + '笔',
    '1001' + String(i % 50).padStart(2, '0'), '库存现金', i * 1.25, i % 7 === 0 ? null : 0, 'RMB',
    i % 3 === 0 ? '' : '部门:销售部', i % 2 ? 2.5 : 0];
}
function w4rows() {
  w4data = [];
  for (var i = 0; i < 5000; i++) w4data.push(w4row(i));
  db.exec('create table w4(' + w4data[0].map(function (v, c) { return 'c' + c; }).join(', ') + ')');
}
function w4() {
  var ins = db.prepare('insert into w4 values (' + new Array(W4_COLUMNS + 1).join('?, ').slice(0, -2) + ')');
  var failed = 0;
  function done(err) { if (err) failed++; }
  db.exec('begin');
  for (var i = 0; i < N; i++) {
    ins.reset();
    ins.run(w4data[i % 5000], done);
  }
  db.exec('commit');
  ins.finalize();
  return failed ? -failed : N;
}
