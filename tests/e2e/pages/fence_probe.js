// What a frame that must not hold native powers can reach: its own functions, those of
// its parent and of the top page, their documents, and a local file by XHR. Sent as
// JSON to FENCE.report + FENCE.name. Also run as inline text (srcdoc, data:, blob:), so
// it needs nothing else; FENCE is set before it.
(function () {
  var P = window.FENCE;
  var r = { own: typeof window.cefQuery + ' ' + typeof window.cefQueryCancel + ' ' + typeof window.cefRequire };
  function peek(w, label) {
    var names = ['cefQuery', 'cefRequire'];
    for (var i = 0; i < names.length; i++) {
      try { r[label + '.' + names[i]] = typeof w[names[i]]; } catch (e) { r[label + '.' + names[i]] = 'blocked'; }
    }
    try { r[label + '.document'] = String(w.document.title); } catch (e) { r[label + '.document'] = 'blocked'; }
  }
  peek(window.parent, 'parent');
  peek(window.top, 'top');
  try {
    var x = new XMLHttpRequest();
    x.open('GET', 'file://' + P.canary, false);
    x.send();
    r.file = x.responseText ? 'read' : 'empty';
  } catch (e) {
    r.file = 'blocked';
  }
  fetch(P.report + encodeURIComponent(P.name), { method: 'POST', body: JSON.stringify(r) });
})();
