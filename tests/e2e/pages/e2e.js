// Helpers for end-to-end test pages: ask the host, report results to the test server.
(function () {
  // The page's query as a promise: resolves with the answer text, rejects with {code, message}.
  window.ask = function (request, persistent) {
    return new Promise(function (resolve, reject) {
      window.cefQuery({
        request: request,
        persistent: !!persistent,
        onSuccess: resolve,
        onFailure: function (code, message) { reject({ code: code, message: message }); }
      });
    });
  };
  // Sends a JSON result to the server the page came from; the test waits for it by name.
  window.report = function (name, value) {
    return fetch('/result/' + encodeURIComponent(name), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(value === undefined ? null : value)
    });
  };
  window.param = function (name) { return new URLSearchParams(location.search).get(name); };
})();
