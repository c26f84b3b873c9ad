// The bench page's title bar: product name, drag area, minimise, maximise/restore and
// close, through the host's "mainbench/..." routes. Include after <header id="titlebar">.
(function () {
  var bar = document.getElementById('titlebar');
  if (!bar) return;
  function ask(request) {
    return new Promise(function (resolve, reject) {
      if (typeof window.cefQuery !== 'function') { reject(new Error('no host')); return; }
      window.cefQuery({ request: request, persistent: false, onSuccess: resolve,
        onFailure: function (code, message) { reject(new Error(code + ' ' + message)); } });
    });
  }
  function refreshState() {
    return ask('mainbench/state').then(function (text) {
      bar.classList.toggle('max', JSON.parse(text).windowstate === 'max');
    }, function () {});
  }
  function command(route) {
    return function (event) {
      event.stopPropagation();
      ask(route).then(refreshState, function () {});
    };
  }
  bar.querySelector('.min').addEventListener('click', command('mainbench/min'));
  bar.querySelector('.resize').addEventListener('click', command('mainbench/resize'));
  bar.querySelector('.close').addEventListener('click', command('mainbench/close'));
  var drag = bar.querySelector('.drag');
  drag.addEventListener('mousedown', function (event) {
    if (event.button === 0 && event.detail === 1) ask('mainbench/move').then(refreshState, function () {});
  });
  drag.addEventListener('dblclick', command('mainbench/resize'));
  // The state changes behind the page's back too (taskbar, keyboard, the window manager).
  window.addEventListener('resize', refreshState);
  ask('app/productname').then(function (text) {
    var name = JSON.parse(text).productname;
    if (name) bar.querySelector('.name').textContent = name;
  }, function () {});
  refreshState();
})();
