// The host's native functions as promises. Failures reject with a NativeError carrying the
// host's code and message unchanged, so the page can show exactly what the system said.
(function () {
  'use strict';

  function NativeError(code, message) {
    this.name = 'NativeError';
    this.code = code;
    this.message = message;
  }
  NativeError.prototype = Object.create(Error.prototype);
  NativeError.prototype.constructor = NativeError;

  // Codes the page treats specially: -1 cancelled (by the page or the host), 8888 dialog closed.
  var CANCELED = -1;
  var DIALOG_CLOSED = 8888;

  function available() {
    return typeof window.cefQuery === 'function' && typeof window.cefRequire === 'function';
  }

  // ask('korvel/excel/load', {...}) -> Promise of the answer text; the promise has
  // cancel(), which withdraws the query (the host then ends its job).
  function ask(route, data) {
    var id = 0;
    var settled = false;
    var rejectPromise = null;
    var promise = new Promise(function (resolve, reject) {
      rejectPromise = reject;
      if (!available()) {
        reject(new NativeError(9999, '本页面无法调用本机功能（请在 Velmora 中打开）'));
        return;
      }
      var request = data === undefined ? route : route + '?' + JSON.stringify(data);
      id = window.cefQuery({
        request: request,
        persistent: false,
        onSuccess: function (text) { settled = true; resolve(text); },
        onFailure: function (code, message) { settled = true; reject(new NativeError(code, message)); }
      });
    });
    // A withdrawn query gets no answer from the host: the promise is rejected here, so
    // whoever waits for it learns of the cancel.
    promise.cancel = function () {
      if (!id || settled || typeof window.cefQueryCancel !== 'function') return;
      window.cefQueryCancel(id);
      settled = true;
      rejectPromise(new NativeError(CANCELED, 'The query has been canceled'));
    };
    return promise;
  }

  function askJson(route, data) {
    var p = ask(route, data);
    var q = p.then(function (text) { return text === '' ? null : JSON.parse(text); });
    q.cancel = p.cancel;
    return q;
  }

  function describe(error) {
    if (error instanceof NativeError) {
      if (error.code === CANCELED) return '已取消';
      return error.message ? error.message + '（代码 ' + error.code + '）' : '失败（代码 ' + error.code + '）';
    }
    return (error && error.message) || String(error);
  }

  window.Native = {
    NativeError: NativeError,
    CANCELED: CANCELED,
    DIALOG_CLOSED: DIALOG_CLOSED,
    available: available,
    ask: ask,
    askJson: askJson,
    describe: describe,
    require: function (name) { return window.cefRequire(name); }
  };
})();
