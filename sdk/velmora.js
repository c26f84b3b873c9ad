// Velmora's page functions (cefQuery, cefQueryCancel, cefRequire) as promises, abort
// signals and async iterators. It adds nothing the host does not do: every answer and
// every failure is the host's own, with its code and message unchanged
// (docs/page-api.md lists them by route).
//
// The build also lays this file out as a classic script (velmora.global.js) that puts
// these names on the global object as `velmora`, for pages that cannot load modules
// (file pages: a module script needs a CORS answer no file gives). That copy is made by
// cutting the one export statement at the end, so there must be no other.

'use strict';

/** The answer codes the host and this module use (docs/page-api.md, "Answer codes"). */
const codes = Object.freeze({
  CANCELED: -1,
  JOB_REJECTED: -2,
  CONNECT_FAILED: 1000,
  STATEMENT_FAILED: 1001,
  DIALOG_CANCELLED: 8888,
  ROUTE_FAILURE: 9999,
});

const CANCELED_MESSAGE = 'The query has been canceled';
const NOT_IN_VELMORA = 'cefQuery is not available: the page is not a trusted page of Velmora';

/** A failed query: the host's code and message. */
class VelmoraError extends Error {
  constructor(code, message, options) {
    super(message, options);
    this.name = 'VelmoraError';
    this.code = code;
  }
}

// Routes whose success answer is JSON text; every other route answers plain text.
// A relayed service route is the service page's choice: pass {json: true} for it.
const JSON_ROUTES = new Set([
  'app/productname', 'app/accountParam', 'app/pathparam', 'mainbench/state',
  'korvel/database/get', 'korvel/database/all', 'korvel/database/define', 'korvel/database/select_file',
  'korvel/database/open', 'korvel/database/fetch',
  'korvel/oss/upload', 'korvel/excel/select', 'korvel/excel/load', 'korvel/commonExcelLoad',
  'korvel/unzip', 'korvel/dir/del', 'korvel/txt/load',
  'simplehttp/http.global/get', 'simplehttp/http.get', 'simplehttp/http.post',
]);
const SERVICE_HANDLE_PREFIX = '#/service/handle/';

function globalFunction(name) {
  const fn = globalThis[name];
  return typeof fn === 'function' ? fn : null;
}

/** Whether this page was given Velmora's functions (a trusted page inside Velmora). */
function available() {
  return globalFunction('cefQuery') !== null;
}

/** The request text of a route and its data: the route alone, or route "?" JSON. */
function request(route, data) {
  if (typeof route !== 'string') throw new TypeError('route must be a string');
  return data === undefined ? route : route + '?' + JSON.stringify(data);
}

function answersJson(route, options) {
  if (options && typeof options.json === 'boolean') return options.json;
  return JSON_ROUTES.has(route) || route.startsWith(SERVICE_HANDLE_PREFIX);
}

function decode(text, json) {
  if (!json) return text;
  return text === '' ? null : JSON.parse(text);
}

function canceledError(signal) {
  return new VelmoraError(codes.CANCELED, CANCELED_MESSAGE, { cause: signal && signal.reason });
}

// Sends one query; calls onAnswer(text) for each success and onEnd(error) once when it
// ends without one more answer (failure or abort). Gives the function that withdraws it.
function send(route, data, persistent, signal, onAnswer, onEnd) {
  const cefQuery = globalFunction('cefQuery');
  if (!cefQuery) {
    onEnd(new VelmoraError(codes.ROUTE_FAILURE, NOT_IN_VELMORA));
    return () => {};
  }
  if (signal && signal.aborted) {
    onEnd(canceledError(signal));
    return () => {};
  }
  let ended = false;
  let id = 0;
  const end = (error) => {
    if (ended) return;
    ended = true;
    if (signal) signal.removeEventListener('abort', onAbort);
    onEnd(error);
  };
  // The host sends nothing for a withdrawn query, so its end is told here.
  const withdraw = (error) => {
    if (ended) return;
    const cancel = globalFunction('cefQueryCancel');
    if (cancel && id) cancel(id);
    end(error);
  };
  const onAbort = () => withdraw(canceledError(signal));
  id = cefQuery({
    request: request(route, data),
    persistent,
    onSuccess: (text) => {
      if (ended) return;
      if (!persistent) {
        ended = true;
        if (signal) signal.removeEventListener('abort', onAbort);
      }
      onAnswer(text);
    },
    onFailure: (code, message) => end(new VelmoraError(code, message)),
  });
  if (signal) signal.addEventListener('abort', onAbort, { once: true });
  return withdraw;
}

/**
 * Sends a route's query; resolves with its answer (parsed when the route answers JSON,
 * null for an empty answer there; the text otherwise), rejects with a VelmoraError.
 * options.signal withdraws the query (the host stops its job) and rejects with code -1;
 * options.json forces the answer to be parsed (true) or kept as text (false).
 */
function query(route, data, options) {
  const opts = options || {};
  const json = answersJson(route, opts);
  return new Promise((resolve, reject) => {
    send(route, data, false, opts.signal, (text) => {
      try {
        resolve(decode(text, json));
      } catch (error) {
        reject(error);
      }
    }, reject);
  });
}

/** As query, but the answer is always the host's text. */
function queryText(route, data, options) {
  return query(route, data, Object.assign({}, options, { json: false }));
}

/**
 * Sends a persistent query (a service registration, "#/service/handle/<uri>") and gives
 * its answers as an async iterator. Leaving a for-await loop withdraws the query; a
 * failure answer or options.signal ends the loop by throwing the VelmoraError.
 */
function listen(route, data, options) {
  const opts = options || {};
  const json = answersJson(route, opts);
  const answers = [];
  const waiting = [];
  let failure = null;
  let finished = false;
  const settle = () => {
    while (waiting.length > 0 && (answers.length > 0 || failure || finished)) {
      const next = waiting.shift();
      if (answers.length > 0) {
        next.resolve({ value: answers.shift(), done: false });
      } else if (failure) {
        const error = failure;
        failure = null;
        finished = true;
        next.reject(error);
      } else {
        next.resolve({ value: undefined, done: true });
      }
    }
  };
  const withdraw = send(route, data, true, opts.signal, (text) => {
    try {
      answers.push(decode(text, json));
    } catch (error) {
      failure = failure || error;
    }
    settle();
  }, (error) => {
    failure = error;
    settle();
  });
  return {
    [Symbol.asyncIterator]() { return this; },
    next() {
      if (answers.length === 0 && !failure && finished) return Promise.resolve({ value: undefined, done: true });
      return new Promise((resolve, reject) => {
        waiting.push({ resolve, reject });
        settle();
      });
    },
    return() {
      finished = true;
      failure = null;
      answers.length = 0;
      withdraw(null);
      settle();
      return Promise.resolve({ value: undefined, done: true });
    },
  };
}

/** cefRequire: the page module of that name ("node-sqlite3", "korvel"). */
function requireModule(name) {
  const cefRequire = globalFunction('cefRequire');
  if (!cefRequire) throw new VelmoraError(codes.ROUTE_FAILURE, 'cefRequire is not available: the page is not a trusted page of Velmora');
  return cefRequire(name);
}

export { codes, VelmoraError, available, request, query, queryText, listen, requireModule };
