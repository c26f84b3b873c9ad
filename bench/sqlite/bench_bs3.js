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
const out = {};
const db = new Database(path);
db.exec('create table t(id INTEGER, code TEXT, name TEXT, amount REAL, qty INTEGER, memo TEXT)');
let t = now();
const ins = db.prepare('insert into t(id, code, name, amount, qty, memo) values (?, ?, ?, ?, ?, ?)');
db.exec('begin');
for (let i = 0; i < N; i++)
  ins.run(i, 'C' + i, '科目' + String(i).padStart(8, '0'), i * 1.25, i % 100, i % 3 === 0 ? null : 'm' + i);
db.exec('commit');
out.w1 = now() - t;
db.exec('create index t_id on t(id)');
t = now();
const rows = db.prepare('select id, code, name, amount, qty, memo from t').raw().all();
out.w2 = now() - t;
t = now();
const get = db.prepare('select name, amount from t where id = ?').raw();
let found = 0;
db.exec('begin');
for (let i = 0; i < N; i++) { const r = get.get((i * 7919) % N); if (r !== undefined) found++; }
db.exec('commit');
out.w3 = now() - t;
out.rows = rows.length;
out.found = found;
db.close();
console.log(JSON.stringify(out));
