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
