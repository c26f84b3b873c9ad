'use strict';
// better-sqlite3 doing W1/W2/W3 of sqlite_bench. usage: node bench_bs3.js DBFILE N
// Prints one JSON line with process CPU seconds per workload.
const fs = require('fs');
const Database = require('better-sqlite3');
const path = process.argv[2];
const N = Number(process.argv[3] || 200000);
for (const f of [path, path + '-journal']) { try { fs.unlinkSync(f); } catch (e) {} }
// Process CPU seconds, as the other implementations measure.
const now = () => { const u = process.cpuUsage(); return (u.user + u.system) / 1e6; };
// CPU seconds of the threads other than the script's (V8's compiler and collector
// threads, libuv's pool), from each thread's schedstat in nanoseconds.
const others = () => {
  let total = 0;
  for (const tid of fs.readdirSync('/proc/self/task')) {
    if (Number(tid) === process.pid) continue;
    try { total += Number(fs.readFileSync('/proc/self/task/' + tid + '/schedstat', 'utf8').split(' ')[0]) / 1e9; } catch (e) {}
  }
  return total;
};
const out = {};
const db = new Database(path);
db.exec('create table t(id INTEGER, code TEXT, name TEXT, amount REAL, qty INTEGER, memo TEXT)');
let o = others(), t = now();
const ins = db.prepare('insert into t(id, code, name, amount, qty, memo) values (?, ?, ?, ?, ?, ?)');
db.exec('begin');
for (let i = 0; i < N; i++)
  ins.run(i, 'C' + i, '科目' + String(i).padStart(8, '0'), i * 1.25, i % 100, i % 3 === 0 ? null : 'm' + i);
db.exec('commit');
out.w1 = now() - t;
out.w1_other = others() - o;
db.exec('create index t_id on t(id)');
o = others(); t = now();
const rows = db.prepare('select id, code, name, amount, qty, memo from t').raw().all();
out.w2 = now() - t;
out.w2_other = others() - o;
o = others(); t = now();
const get = db.prepare('select name, amount from t where id = ?').raw();
let found = 0;
db.exec('begin');
for (let i = 0; i < N; i++) { const r = get.get((i * 7919) % N); if (r !== undefined) found++; }
db.exec('commit');
out.w3 = now() - t;
out.w3_other = others() - o;
out.rows = rows.length;
out.found = found;
db.close();
console.log(JSON.stringify(out));
