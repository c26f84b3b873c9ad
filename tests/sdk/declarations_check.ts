// sdk/velmora.d.ts as a page written in TypeScript sees it, under strict checks: known
// routes take their data and give their typed answers, other routes must say how their
// answer is read, and the modules' members are there. Lines marked @ts-expect-error
// must stay errors.
import { query, queryText, listen, requireModule, VelmoraError, codes } from '../../sdk/velmora.js';
import type { Row, ServiceEvent } from '../../sdk/velmora.js';

export async function page(signal: AbortSignal): Promise<void> {
  const { productname }: { productname: string } = await query('app/productname');
  const state: 'normal' | 'min' | 'max' = (await query('mainbench/state')).windowstate;
  const rows: Row[] | null = await query('korvel/database/all', { connection: { DriverID: 'MySQL' }, sql: 'SELECT 1' }, { signal });
  const open = await query('korvel/database/open', { connection: '{"DriverID":"ODBC"}', sql: 'SELECT 1' });
  const batch = await query('korvel/database/fetch', { cursor: open.cursor, rows: 100 });
  const done: boolean = batch.done;
  const folder: string = await query('korvel/getCurrentPath');
  const http = await query('simplehttp/http.get', { url: 'http://127.0.0.1/', headers: { Accept: 'text/plain' } });
  const status: number = http.statusCode;
  const text: string = await queryText('app/pathparam');
  const relayed: unknown = await query('ledger/lookup', { code: '1001' }, { json: true });
  await query('#/service/resolve/ledger/lookup', { query_id: 3, response: { ok: true } });
  await query('#/service/reject/ledger/lookup', { query_id: 3, code: 404, message: 'none' });
  for await (const event of listen('#/service/handle/ledger/lookup', undefined, { signal })) {
    const id: number = (event satisfies ServiceEvent).query_id;
    void id;
  }
  try {
    await query('korvel/txt/load', { FileName: '/tmp/a.txt' });
  } catch (e) {
    if (e instanceof VelmoraError && e.code === codes.CANCELED) return;
  }

  // @ts-expect-error a route no handler has, without saying how its answer is read
  await query('korvel/databse/all', {});
  // @ts-expect-error the route needs its data
  await query('korvel/txt/load');
  // @ts-expect-error a member the route does not have
  await query('korvel/excel/load', { FileName: 'a.xlsx', Sheet: '凭证' });
  // @ts-expect-error the answer is an object, not text
  const wrong: string = await query('app/productname');

  const sqlite3 = requireModule('node-sqlite3');
  const db = new sqlite3.Database('file:', sqlite3.OPEN_READWRITE | sqlite3.OPEN_URI, (err) => { if (err) throw new Error(err); });
  db.run('INSERT INTO t VALUES (?, ?)', [1, 'a'], function (err) { if (!err) console.log(this.lastID); });
  const statement = db.prepare('SELECT * FROM t WHERE a = $a');
  statement?.all({ $a: 1 }, (err, found) => console.log(err, found?.length));
  statement?.finalize();
  const zip: string = await cefRequire('korvel').dumpAsync(db, '账套', (p) => console.log(p.group, p.records));
  // @ts-expect-error korvel has no such member
  cefRequire('korvel').dumpSync(db, '账套');
  const id: number = cefQuery({ request: 'app/productname', onSuccess: (t) => console.log(t) });
  const withdrawn: boolean = cefQueryCancel(id);
  void [productname, state, rows, done, folder, status, text, relayed, wrong, zip, withdrawn];
}
