// sdk/velmora.js against a stand-in for the page functions: what each answer and failure
// becomes, withdrawing through an AbortSignal, persistent queries as async iterators, and
// the classic-script copy the build lays out (VELMORA_SDK_GLOBAL names it).
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import * as velmora from '../../sdk/velmora.js';

const { query, queryText, listen, request, requireModule, available, VelmoraError, codes } = velmora;

// The page router's side of cefQuery: keeps each query's callbacks until the test answers
// it; a withdrawn query is forgotten and can no longer be answered.
class StandInHost {
  constructor() {
    this.pending = new Map();
    this.sent = [];
    this.cancels = [];
    this.nextId = 41;
    globalThis.cefQuery = (options) => {
      const id = this.nextId++;
      this.pending.set(id, options);
      this.sent.push({ id, ...options });
      return id;
    };
    globalThis.cefQueryCancel = (id) => {
      this.cancels.push(id);
      return this.pending.delete(id);
    };
  }

  get last() { return this.sent[this.sent.length - 1]; }

  succeed(text, id = this.last.id) {
    const q = this.pending.get(id);
    if (!q) return;
    if (!q.persistent) this.pending.delete(id);
    q.onSuccess(text);
  }

  fail(code, message, id = this.last.id) {
    const q = this.pending.get(id);
    if (!q) return;
    this.pending.delete(id);
    q.onFailure(code, message);
  }
}

let host;
beforeEach(() => { host = new StandInHost(); });
afterEach(() => {
  delete globalThis.cefQuery;
  delete globalThis.cefQueryCancel;
  delete globalThis.cefRequire;
});

async function rejection(promise) {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  assert.fail('the promise was fulfilled');
}

test('the request text is the route, with "?" and the data\'s JSON when there is data', () => {
  assert.equal(request('app/productname'), 'app/productname');
  assert.equal(request('korvel/txt/load', { FileName: '/a?b.txt' }), 'korvel/txt/load?{"FileName":"/a?b.txt"}');
  assert.equal(request('korvel/getCurrentPath', null), 'korvel/getCurrentPath?null');
  assert.throws(() => request(5), TypeError);

  query('korvel/database/all', { connection: { DriverID: 'MySQL' }, sql: 'SELECT 1' });
  assert.equal(host.last.request, 'korvel/database/all?{"connection":{"DriverID":"MySQL"},"sql":"SELECT 1"}');
  assert.equal(host.last.persistent, false);
});

test('answers: JSON routes are parsed, empty JSON answers are null, other routes keep their text', async () => {
  const cases = [
    ['app/productname', undefined, '{"productname":"Velmora"}', { productname: 'Velmora' }],
    ['korvel/database/get', { connection: 'x', sql: 's' }, '[["\\u4e2d",1,null]]', [['中', 1, null]]],
    ['korvel/database/get', undefined, '', null],
    ['korvel/dir/del', { DirPath: '/tmp/x' }, '{}', {}],
    ['korvel/getCurrentPath', undefined, '/opt/velmora', '/opt/velmora'],
    ['korvel/getFileList', { path: '/tmp' }, 'a.txt,b.txt', 'a.txt,b.txt'],
    ['korvel/database/test', { connection: 'x' }, '', ''],
    ['#/service/resolve/ledger', { query_id: 3 }, '', ''],
  ];
  for (const [route, data, text, expected] of cases) {
    const answer = query(route, data);
    host.succeed(text);
    assert.deepEqual(await answer, expected, route);
  }

  // The json option decides for routes the table does not know, and overrides it.
  let answer = query('relay/ledger', { n: 1 }, { json: true });
  host.succeed('{"ok":true}');
  assert.deepEqual(await answer, { ok: true });
  answer = queryText('app/productname');
  host.succeed('{"productname":"Velmora"}');
  assert.equal(await answer, '{"productname":"Velmora"}');

  // An answer that is not JSON where JSON was due rejects with the parser's error.
  answer = query('app/pathparam');
  host.succeed('not json');
  assert.ok((await rejection(answer)) instanceof SyntaxError);
});

test('failures reject with a VelmoraError carrying the host\'s code and message', async () => {
  const cases = [
    [codes.STATEMENT_FAILED, 'sql:[SELECT x]\r\nmsg:[Unknown column]'],
    [codes.DIALOG_CANCELLED, ''],
    [codes.CANCELED, 'The query has been canceled'],
    [403, '上传失败'],
  ];
  for (const [code, message] of cases) {
    const answer = query('korvel/database/all', { connection: 'x', sql: 'SELECT x' });
    host.fail(code, message);
    const error = await rejection(answer);
    assert.ok(error instanceof VelmoraError && error instanceof Error);
    assert.equal(error.name, 'VelmoraError');
    assert.equal(error.code, code);
    assert.equal(error.message, message);
  }

  // Outside Velmora (no cefQuery): a rejection, never a throw.
  delete globalThis.cefQuery;
  assert.equal(available(), false);
  const outside = await rejection(query('app/productname'));
  assert.equal(outside.code, codes.ROUTE_FAILURE);
  assert.throws(() => requireModule('korvel'), VelmoraError);
});

test('an AbortSignal withdraws the query through cefQueryCancel and rejects with -1', async () => {
  const controller = new AbortController();
  const answer = query('korvel/excel/load', { FileName: '/a.xlsx', SheetName: '凭证' }, { signal: controller.signal });
  const { id } = host.last;
  controller.abort(new Error('the user pressed 取消'));
  assert.deepEqual(host.cancels, [id]);
  const error = await rejection(answer);
  assert.equal(error.code, codes.CANCELED);
  assert.equal(error.message, 'The query has been canceled');
  assert.equal(error.cause.message, 'the user pressed 取消');
  host.succeed('[]', id);  // nothing left to answer
  assert.equal(host.pending.size, 0);

  // A signal aborted before the call sends nothing.
  const sentBefore = host.sent.length;
  assert.equal((await rejection(query('app/productname', undefined, { signal: AbortSignal.abort() }))).code, -1);
  assert.equal(host.sent.length, sentBefore);

  // Aborting after the answer withdraws nothing; aborting after a failure neither.
  const late = new AbortController();
  const done = query('korvel/getCurrentPath', undefined, { signal: late.signal });
  host.succeed('/opt/velmora');
  assert.equal(await done, '/opt/velmora');
  const failed = query('korvel/getCurrentPath', undefined, { signal: late.signal });
  host.fail(9999, 'no');
  await rejection(failed);
  late.abort();
  assert.deepEqual(host.cancels, [id]);
});

test('a persistent query yields each answer, in order, however the page reads them', async () => {
  const events = listen('#/service/handle/ledger');
  assert.equal(host.last.persistent, true);
  assert.equal(host.last.request, '#/service/handle/ledger');
  // Two answers before the page asks, one while it waits.
  host.succeed('{"query_id":7,"request":{"a":1}}');
  host.succeed('{"query_id":8,"request":null}');
  assert.deepEqual(await events.next(), { value: { query_id: 7, request: { a: 1 } }, done: false });
  assert.deepEqual((await events.next()).value, { query_id: 8, request: null });
  const third = events.next();
  host.succeed('{"query_id":9,"request":[]}');
  assert.equal((await third).value.query_id, 9);

  // Leaving the loop withdraws the registration.
  const { id } = host.last;
  const seen = [];
  host.succeed('{"query_id":10,"request":1}');
  for await (const event of events) {
    seen.push(event.query_id);
    break;
  }
  assert.deepEqual(seen, [10]);
  assert.deepEqual(host.cancels, [id]);
  assert.deepEqual(await events.next(), { value: undefined, done: true });
});

test('a persistent query ends with its failure answer, or with -1 when its signal aborts', async () => {
  const refused = listen('#/service/handle/x');
  host.succeed('{"query_id":1,"request":null}');
  host.fail(-2, 'persistent must true.');
  const seen = [];
  const error = await rejection((async () => { for await (const e of refused) seen.push(e.query_id); })());
  assert.deepEqual(seen, [1]);
  assert.equal(error.code, -2);
  assert.equal(error.message, 'persistent must true.');
  assert.deepEqual(await refused.next(), { value: undefined, done: true });
  assert.deepEqual(host.cancels, []);

  const controller = new AbortController();
  const events = listen('#/service/handle/y', undefined, { signal: controller.signal });
  const { id } = host.last;
  const waiting = events.next();
  controller.abort();
  assert.equal((await rejection(waiting)).code, codes.CANCELED);
  assert.deepEqual(host.cancels, [id]);
  host.succeed('{"query_id":2,"request":null}', id);
  assert.deepEqual(await events.next(), { value: undefined, done: true });
});

test('requireModule hands the module cefRequire gives', () => {
  const module = { version: '1.0.0' };
  globalThis.cefRequire = (name) => (name === 'korvel' ? module : null);
  assert.equal(requireModule('korvel'), module);
});

test('the classic-script copy puts the same functions on the global object as velmora', { skip: !process.env.VELMORA_SDK_GLOBAL }, async () => {
  const page = { cefQuery: globalThis.cefQuery, cefQueryCancel: globalThis.cefQueryCancel, AbortController, JSON, Promise };
  page.globalThis = page;
  vm.createContext(page);
  vm.runInContext(readFileSync(process.env.VELMORA_SDK_GLOBAL, 'utf8'), page);
  assert.deepEqual(Object.keys(page.velmora).sort(), Object.keys(velmora).sort());
  assert.ok(Object.isFrozen(page.velmora));
  const answer = page.velmora.query('app/productname');
  host.succeed('{"productname":"Velmora"}');
  assert.deepEqual({ ...(await answer) }, { productname: 'Velmora' });
});
