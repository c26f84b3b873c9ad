// The Statement fast path: reset, run, get and all of a statement as JavaScript functions
// around one native call each (see statement_fast_path.h for why and what they take).
//
// The script is one function expression, evaluated once per context. The native side
// calls it with the buffer's layout, the built-ins captured when the context was created,
// the shared buffers and its four natives; it returns the function that makes one
// statement's methods. It reads no global name: a page that replaced built-ins changes
// nothing here. Every array it stores into was made from a literal, so that each element
// is the array's own and a store never reaches Array.prototype.
(function (layout, apply, fromCharCode, isArray, G, slots, units, nReset, nRun, nGet, nAll) {
'use strict';

// The buffer's layout and the natives' answers, as the native side declares them.
function need(name) {
  var v = layout[name];
  if (typeof v !== 'number') throw name;
  return v;
}
var TAG_NULL = need('TAG_NULL'), TAG_NUMBER = need('TAG_NUMBER'), TAG_TEXT = need('TAG_TEXT'),
    TAG_FALSE = need('TAG_FALSE'), TAG_TRUE = need('TAG_TRUE'), TAG_OTHER = need('TAG_OTHER'),
    TAG_SKIP = need('TAG_SKIP');
var SLOT_PARAMETERS = need('SLOT_PARAMETERS'), SLOT_ROWS = need('SLOT_ROWS'),
    SLOT_ROW_COUNT = need('SLOT_ROW_COUNT'), SLOT_RECEIVER_KIND = need('SLOT_RECEIVER_KIND'),
    SLOT_RECEIVER_VALUE = need('SLOT_RECEIVER_VALUE'),
    SLOT_ROW_IN_TRANSACTION = need('SLOT_ROW_IN_TRANSACTION'), SLOT_DEFERRED = need('SLOT_DEFERRED');
var KIND_INSERT = need('KIND_INSERT'), KIND_CHANGE = need('KIND_CHANGE');
var SLOW = need('SLOW'), ROW_OR_DONE = need('ROW_OR_DONE'), NO_ROW_OR_MORE = need('NO_ROW_OR_MORE');
var MAX_PARAMETERS = need('MAX_PARAMETERS'), MAX_ROW_COLUMNS = need('MAX_ROW_COLUMNS');

// Where row() and text() read next: p in slots, at in units.
var p = 0, at = 0;
// Counts the parsings of parameters: reading an array or object may run page code (a
// getter, a proxy) that calls a statement method in turn and so reuses the buffer.
var gen = 0;

function zeros() {
  return [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0];
}

// The value a as parameter k: its tag and number into the buffer; gives texts with a's
// text joined to it.
function put(k, a, texts) {
  var at2 = SLOT_PARAMETERS + 2 * k, t = typeof a;
  if (t === 'number') { slots[at2] = TAG_NUMBER; slots[at2 + 1] = a; return texts; }
  if (t === 'string') { slots[at2] = TAG_TEXT; slots[at2 + 1] = a.length; return texts + a; }
  if (a === null) slots[at2] = TAG_NULL;
  else if (t === 'boolean') slots[at2] = a ? TAG_TRUE : TAG_FALSE;
  else slots[at2] = TAG_OTHER;
  return texts;
}

// fromObject(o, paramCount, names): the parameters of an array or object into the
// buffer, their texts joined in objectTexts; how many, or -1 for the native method. From
// an array, its elements up to the statement's parameter count; from an object, the
// member named as each parameter (names[k], null for one without a name), read as the
// native method reads them: present and readable, or else the parameter keeps its value.
var objectTexts = '';
function fromObject(o, paramCount, names) {
  var k = 0, s = '', a, t, m, my = ++gen;
  try { m = paramCount > MAX_PARAMETERS ? -1 : isArray(o) ? 1 : 0; } catch (e) { return -1; }
  if (m < 0) return -1;
  if (m === 1) {
    m = o.length; if (m > paramCount) m = paramCount;
    for (; k < m; k++) {
      try { a = o[k]; } catch (e) { return -1; }
      s = put(k, a, s);
    }
  } else for (; k < paramCount; k++) {
    t = names[k];
    try { if (t === null || !(t in o)) { slots[SLOT_PARAMETERS + 2 * k] = TAG_SKIP; continue; } a = o[t]; }
    catch (e) { slots[SLOT_PARAMETERS + 2 * k] = TAG_SKIP; continue; }
    s = put(k, a, s);
  }
  if (gen !== my) return -1;
  objectTexts = s;
  return k;
}

// text(n): the next n code units as a string. fromCharCode takes them from an array of
// exactly n elements (n <= PIECE), one kept for each length; a longer text is joined
// from such pieces. One small function, not a call site per length: the engine compiles
// it in a fraction of the time.
function exactLengths() {
  var all = zeros(), n, exact;
  for (n = 1; n <= all.length; n++) {
    exact = zeros();
    exact.length = n;
    all[n - 1] = exact;
  }
  return all;
}
var lengths = exactLengths(), PIECE = lengths.length;
function piece(n) {
  var b = lengths[n - 1], k;
  for (k = 0; k < n; k++) b[k] = units[at + k];
  at += n;
  return apply(fromCharCode, void 0, b);
}
function text(n) {
  if (n === 1) return fromCharCode(units[at++]);
  if (n === 0) return '';
  if (n <= PIECE) return piece(n);
  var whole = '';
  for (; n > PIECE; n -= PIECE) whole += piece(PIECE);
  return whole + piece(n);
}

function value() {
  var tag = slots[p], v = slots[p + 1];
  p += 2;
  if (tag === TAG_NUMBER) return v;
  if (tag === TAG_TEXT) return text(v);
  return null;
}

// row(): the next row of the buffer as an array literal. The values are read in one loop
// into cells and the literal only copies them: a call of value() per literal element
// would be inlined dozens of times and make the engine's optimizing compiles of row()
// take hundreds of milliseconds. Rows wider than 8 are made by wide(), so that row()
// stays as small as the usual rows need.
var cells = zeros();
cells.length = MAX_ROW_COLUMNS;
function wide(n) {
  switch (n) {
    case 9: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8]];
    case 10: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9]];
    case 11: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10]];
    case 12: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11]];
    case 13: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11], cells[12]];
    case 14: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11], cells[12], cells[13]];
    case 15: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11], cells[12], cells[13], cells[14]];
    case 16: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11], cells[12], cells[13], cells[14], cells[15]];
    case 17: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11], cells[12], cells[13], cells[14], cells[15], cells[16]];
    case 18: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11], cells[12], cells[13], cells[14], cells[15], cells[16], cells[17]];
    case 19: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11], cells[12], cells[13], cells[14], cells[15], cells[16], cells[17], cells[18]];
    case 20: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11], cells[12], cells[13], cells[14], cells[15], cells[16], cells[17], cells[18],
      cells[19]];
    case 21: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11], cells[12], cells[13], cells[14], cells[15], cells[16], cells[17], cells[18],
      cells[19], cells[20]];
    case 22: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11], cells[12], cells[13], cells[14], cells[15], cells[16], cells[17], cells[18],
      cells[19], cells[20], cells[21]];
    case 23: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11], cells[12], cells[13], cells[14], cells[15], cells[16], cells[17], cells[18],
      cells[19], cells[20], cells[21], cells[22]];
    case 24: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11], cells[12], cells[13], cells[14], cells[15], cells[16], cells[17], cells[18],
      cells[19], cells[20], cells[21], cells[22], cells[23]];
    case 25: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11], cells[12], cells[13], cells[14], cells[15], cells[16], cells[17], cells[18],
      cells[19], cells[20], cells[21], cells[22], cells[23], cells[24]];
    case 26: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11], cells[12], cells[13], cells[14], cells[15], cells[16], cells[17], cells[18],
      cells[19], cells[20], cells[21], cells[22], cells[23], cells[24], cells[25]];
    case 27: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11], cells[12], cells[13], cells[14], cells[15], cells[16], cells[17], cells[18],
      cells[19], cells[20], cells[21], cells[22], cells[23], cells[24], cells[25], cells[26]];
    case 28: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11], cells[12], cells[13], cells[14], cells[15], cells[16], cells[17], cells[18],
      cells[19], cells[20], cells[21], cells[22], cells[23], cells[24], cells[25], cells[26], cells[27]];
    case 29: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11], cells[12], cells[13], cells[14], cells[15], cells[16], cells[17], cells[18],
      cells[19], cells[20], cells[21], cells[22], cells[23], cells[24], cells[25], cells[26], cells[27],
      cells[28]];
    case 30: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11], cells[12], cells[13], cells[14], cells[15], cells[16], cells[17], cells[18],
      cells[19], cells[20], cells[21], cells[22], cells[23], cells[24], cells[25], cells[26], cells[27],
      cells[28], cells[29]];
    case 31: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11], cells[12], cells[13], cells[14], cells[15], cells[16], cells[17], cells[18],
      cells[19], cells[20], cells[21], cells[22], cells[23], cells[24], cells[25], cells[26], cells[27],
      cells[28], cells[29], cells[30]];
    case 32: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9],
      cells[10], cells[11], cells[12], cells[13], cells[14], cells[15], cells[16], cells[17], cells[18],
      cells[19], cells[20], cells[21], cells[22], cells[23], cells[24], cells[25], cells[26], cells[27],
      cells[28], cells[29], cells[30], cells[31]];
  }
  return null;
}
function row() {
  var n = slots[p++], j;
  for (j = 0; j < n; j++) cells[j] = value();
  switch (n) {
    case 0: return [];
    case 1: return [cells[0]];
    case 2: return [cells[0], cells[1]];
    case 3: return [cells[0], cells[1], cells[2]];
    case 4: return [cells[0], cells[1], cells[2], cells[3]];
    case 5: return [cells[0], cells[1], cells[2], cells[3], cells[4]];
    case 6: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5]];
    case 7: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6]];
    case 8: return [cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7]];
  }
  return wide(n);
}
// The literals above must reach the widest row the native side writes.
if (wide(MAX_ROW_COLUMNS) === null) throw 'MAX_ROW_COLUMNS';

// The page's callbacks get their arguments through two arrays kept for it: apply copies
// them into the call, so the page never sees these arrays, and a call inside a callback
// may refill them. What a callback throws goes no further, as with the native methods.
var one = [null], two = [null, null];
function call1(cb, self, a) {
  one[0] = a;
  try { apply(cb, self, one); } catch (e) {}
  one[0] = null;
}
function call2(cb, a, b) {
  two[0] = a; two[1] = b;
  try { apply(cb, G, two); } catch (e) {}
  two[0] = null; two[1] = null;
}

// The methods of the statement of handle h: its parameter count and names, and the
// native methods they fall back to.
//
// done: the statement's last step through here finished it (SQLite's DONE), so it holds
// no lock and a reset can change nothing but what binding and stepping it next will see.
// A reset without a callback is then only noted (pending) and done by the next call of
// this statement, in the same native call where possible. Every other method of the
// statement settles it first. A reset right after this statement's get gave a row inside
// a transaction, with no native call since (the row slot still holds the handle), is
// left to the next native call of the context: the handle goes to the deferred slot,
// which every native call settles first.
return function (h, paramCount, names, sReset, sRun, sGet, sAll, sBind, sEach) {
  var done = false, pending = false;
  function settle() {
    done = false;
    if (pending && nReset(h) !== SLOW) pending = false;
  }

  function ran(r, cb) {
    done = r === ROW_OR_DONE;
    if (cb === null) return;
    var kind = slots[SLOT_RECEIVER_KIND], o;
    if (kind === KIND_INSERT) o = {lastID: slots[SLOT_RECEIVER_VALUE]};
    else if (kind === KIND_CHANGE) o = {changes: slots[SLOT_RECEIVER_VALUE]};
    else o = {};
    call1(cb, o, r === ROW_OR_DONE ? null : r);
  }
  function got(r, cb) {
    done = r === NO_ROW_OR_MORE;
    if (cb === null) return;
    var err = null, res = null;
    if (r === ROW_OR_DONE) { p = SLOT_ROWS; at = 0; res = row(); }
    else if (typeof r === 'string') err = r;
    else if (typeof r === 'object') res = r;
    call2(cb, err, res);
  }
  function gotAll(r, cb) {
    done = r === ROW_OR_DONE;
    if (cb === null) return;
    var rows = [], count = 0, i, c;
    for (;;) {
      if (typeof r === 'string') { rows = null; break; }
      c = slots[SLOT_ROW_COUNT]; p = SLOT_ROWS; at = 0;
      for (i = 0; i < c; i++) rows[count++] = row();
      if (typeof r === 'object') rows[count++] = r;
      else if (r === ROW_OR_DONE) break;
      r = nAll(h, 0, '', 1, 1, 0);
    }
    done = r === ROW_OR_DONE;
    call2(cb, typeof r === 'string' ? r : null, rows);
  }

  var m = {
    reset() {
      var cb = null;
      if (arguments.length > 0) {
        cb = arguments[0];
        if (typeof cb !== 'function') { settle(); return sReset.apply(void 0, arguments); }
      } else if (done || pending) {
        done = false; pending = true; return;
      } else if (slots[SLOT_ROW_IN_TRANSACTION] === h) {
        slots[SLOT_ROW_IN_TRANSACTION] = 0; slots[SLOT_DEFERRED] = h; return;
      }
      var r = nReset(h);
      if (r === SLOW) { settle(); return sReset.apply(void 0, arguments); }
      done = false; pending = false;
      if (cb !== null) call1(cb, G, r === ROW_OR_DONE ? null : r);
    },
    // run, get and all: the arguments split the way the native methods do (a function
    // ends the positional list; an array or object first gives the parameters, a function
    // right after it the callback), the parameters into the buffer, one native call, then
    // the answer. A call the fast path does not take goes to the native method from one
    // place per method: `sRun.apply(void 0, arguments)` passes the arguments on without
    // making an arguments object (each native carries the original apply as its own).
    // The split stays written out in each method: a helper would need the arguments
    // object, which the engine then makes on every call, and one function made three
    // times shares one compiled body between the methods, which made inserts about 5%
    // slower.
    run() {
      var n = arguments.length, cb = null, k = 0, s = '', a, r;
      gen++;
      if (n > 0 && typeof arguments[0] === 'object' && arguments[0] !== null) {
        if (n > 1 && typeof arguments[1] === 'function') cb = arguments[1];
        k = fromObject(arguments[0], paramCount, names); s = objectTexts;
      } else for (; k < n; k++) {
        a = arguments[k];
        if (typeof a === 'function') { cb = a; break; }
        if (k === MAX_PARAMETERS) { k = -1; break; }
        s = put(k, a, s);
      }
      r = k < 0 ? SLOW : nRun(h, k, s, cb !== null ? 1 : 0, pending ? 1 : 0);
      if (r === SLOW) { settle(); return sRun.apply(void 0, arguments); }
      pending = false;
      ran(r, cb);
    },
    get() {
      var n = arguments.length, cb = null, k = 0, s = '', a, r;
      gen++;
      if (n > 0 && typeof arguments[0] === 'object' && arguments[0] !== null) {
        if (n > 1 && typeof arguments[1] === 'function') cb = arguments[1];
        k = fromObject(arguments[0], paramCount, names); s = objectTexts;
      } else for (; k < n; k++) {
        a = arguments[k];
        if (typeof a === 'function') { cb = a; break; }
        if (k === MAX_PARAMETERS) { k = -1; break; }
        s = put(k, a, s);
      }
      r = k < 0 ? SLOW : nGet(h, k, s, cb !== null ? 1 : 0, pending ? 1 : 0);
      if (r === SLOW) { settle(); return sGet.apply(void 0, arguments); }
      pending = false;
      got(r, cb);
    },
    all() {
      var n = arguments.length, cb = null, k = 0, s = '', a, r;
      gen++;
      if (n > 0 && typeof arguments[0] === 'object' && arguments[0] !== null) {
        if (n > 1 && typeof arguments[1] === 'function') cb = arguments[1];
        k = fromObject(arguments[0], paramCount, names); s = objectTexts;
      } else for (; k < n; k++) {
        a = arguments[k];
        if (typeof a === 'function') { cb = a; break; }
        if (k === MAX_PARAMETERS) { k = -1; break; }
        s = put(k, a, s);
      }
      r = k < 0 ? SLOW : nAll(h, k, s, cb !== null ? 1 : 0, 0, pending ? 1 : 0);
      if (r === SLOW) { settle(); return sAll.apply(void 0, arguments); }
      pending = false;
      gotAll(r, cb);
    },
    bind() { settle(); return sBind.apply(void 0, arguments); },
    each() { settle(); return sEach.apply(void 0, arguments); }
  };
  return [m.reset, m.run, m.get, m.all, m.bind, m.each];
};
})
