"""End-to-end harness for Velmora: a display, test pages on 127.0.0.1, a private copy of
the program folder with its own app.config, and the results the pages POST back.

Typical use (see README.md):

    with Harness(app_dir) as h:
        app = h.make_app({"productName": "x", "url": {"bench": h.url("my_test.html")}})
        proc = h.start(app)
        result = h.wait_result("my-test")     # what the page sent with report("my-test", ...)
        h.stop(proc)
"""
import argparse
import http.server
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")

# Secrets that tests hand to Velmora (passwords, cookies, upload policies and signatures)
# contain this text; no line Velmora or its web processes write may hold it.
SECRET_MARKER = "velmora-secret"


class _Results:
    def __init__(self):
        self._cond = threading.Condition()
        self._items = {}

    def put(self, name, value):
        with self._cond:
            self._items.setdefault(name, []).append(value)
            self._cond.notify_all()

    def wait(self, name, timeout, count=1, gone=None):
        """gone(): a text saying why no result can come any more (the programs that could
        send it have ended), or None; looked at a few times a second."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while len(self._items.get(name, [])) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("no result %r within %ss (have: %s)" % (name, timeout, sorted(self._items)))
                if gone is not None:
                    why = gone()
                    if why is not None:
                        # A result already on its way when the program ended still counts.
                        self._cond.wait_for(lambda: len(self._items.get(name, [])) >= count, 0.5)
                        if len(self._items.get(name, [])) >= count:
                            break
                        raise RuntimeError("no result %r: %s" % (name, why))
                self._cond.wait(min(left, 0.2))
            return self._items[name][count - 1]

    def get(self, name):
        with self._cond:
            return list(self._items.get(name, []))


def _make_handler(results, pages_dirs):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def _send(self, code, body=b"", ctype="text/plain; charset=utf-8", cors=True, headers=()):
            self.send_response(code)
            self.send_header("Content-Type", ctype)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            if cors:
                self.send_header("Access-Control-Allow-Origin", "*")
            self.end_headers()
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                pass  # a page that went away (Velmora stopping) before reading its answer

        def do_OPTIONS(self):
            self.send_response(204)
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Access-Control-Allow-Methods", "POST, GET")
            self.send_header("Access-Control-Allow-Headers", "Content-Type")
            self.end_headers()

        def do_POST(self):
            path = urllib.parse.urlparse(self.path).path
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length).decode("utf-8", "replace")
            if path.startswith("/result/"):
                name = urllib.parse.unquote(path[len("/result/"):])
                try:
                    value = json.loads(body)
                except ValueError:
                    value = body
                results.put(name, value)
                self._send(200, b"ok")
            else:
                self._send(404)

        def do_GET(self):
            path = urllib.parse.unquote(urllib.parse.urlparse(self.path).path).lstrip("/")
            if path == "redirect":
                # "redirect?to=<url>": a 302 to that URL.
                to = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query).get("to", [""])[0]
                self.send_response(302)
                self.send_header("Location", to)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if path == "echo":
                # The request's header lines as the server parsed them.
                lines = [[name, value] for name, value in self.headers.items()]
                self._send(200, json.dumps(lines).encode("utf-8"), "application/json")
                return
            # "nocors/<page>" and "listed/<page>": the page without CORS permission, so
            # only a view whose CORS allowlist names the URL may read it across origins.
            cors = True
            for prefix in ("nocors/", "listed/"):
                if path.startswith(prefix):
                    path = path[len(prefix):]
                    cors = False
            # "cspsandbox/<page>": the page served with a sandboxing Content-Security-Policy,
            # which gives its document an opaque origin whatever its URL.
            headers = []
            if path.startswith("cspsandbox/"):
                path = path[len("cspsandbox/"):]
                headers.append(("Content-Security-Policy", "sandbox allow-scripts"))
            for d in pages_dirs:
                full = os.path.realpath(os.path.join(d, path))
                if full.startswith(os.path.realpath(d) + os.sep) and os.path.isfile(full):
                    ctype = "text/html; charset=utf-8"
                    if full.endswith(".js"):
                        ctype = "text/javascript; charset=utf-8"
                    with open(full, "rb") as f:
                        self._send(200, f.read(), ctype, cors, headers)
                    return
            self._send(404, b"not found", cors=cors)

    return Handler


class Harness:
    """Display + two page servers (two origins) + temp folders. Use as a context manager."""

    def __init__(self, app_dir, pages_dirs=None, verbose=False):
        self.app_dir = os.path.abspath(app_dir)
        self.pages_dirs = [os.path.abspath(p) for p in (pages_dirs or [])] + [PAGES]
        self.verbose = verbose or bool(os.environ.get("VELMORA_E2E_VERBOSE"))
        self.results = _Results()
        self._procs = []
        self._readers = []
        self._log = []  # every line the Velmora runs wrote (stdout and stderr), as text
        self._proc_log = {}  # pid -> the lines of that run
        self._log_lock = threading.Lock()
        self._servers = []
        self._display_procs = []
        self.tmp = tempfile.mkdtemp(prefix="velmora-e2e-")
        self.env = dict(os.environ)

    # ---- set-up / tear-down
    def __enter__(self):
        try:
            self._set_up()
        except BaseException:
            self.__exit__(None, None, None)  # what was started stops, the folder goes
            raise
        return self

    def _set_up(self):
        self._start_display()
        self._start_session_bus()
        self.port = self._serve()
        self.other_port = self._serve()  # a second origin: pages there are not trusted
        for sub in ("runtime", "config", "data", "cache"):
            os.makedirs(os.path.join(self.tmp, sub), mode=0o700)
        self.env.update({
            "XDG_RUNTIME_DIR": os.path.join(self.tmp, "runtime"),
            "XDG_CONFIG_HOME": os.path.join(self.tmp, "config"),
            "XDG_DATA_HOME": os.path.join(self.tmp, "data"),
            "XDG_CACHE_HOME": os.path.join(self.tmp, "cache"),
            "NO_AT_BRIDGE": "1",
        })

    def __exit__(self, exc_type, *exc):
        for p in self._procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        for t in self._readers:
            t.join(5)
        for s in self._servers:
            s.shutdown()
            s.server_close()
        for p in reversed(self._display_procs):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(self.tmp, ignore_errors=True)
        leaks = self.secret_lines()
        if leaks and exc_type is None:
            raise AssertionError("secrets in Velmora's output:\n" + "\n".join(leaks[:20]))

    def _start_display(self):
        if os.environ.get("DISPLAY"):
            return
        number = self._start_telling(lambda fd: ["Xvfb", "-displayfd", str(fd), "-screen", "0", "1280x1024x24",
                                                 "-nolisten", "tcp"])
        self.env["DISPLAY"] = ":" + number
        wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._display_procs.append(wm)
        time.sleep(0.5)

    def _start_session_bus(self):
        """A session bus of the harness's own: without one, GTK's first look for the bus
        (D-Bus autolaunch through dbus-launch) can hang the program's start for good."""
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._start_telling(
            lambda fd: ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=%d" % fd])

    def _start_telling(self, command):
        """Starts command(fd), a service that writes where it listens as one line to the
        descriptor fd, and returns that line; the service stops with the harness."""
        r, w = os.pipe()
        argv = command(w)
        proc = subprocess.Popen(argv, pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            line = f.readline().strip()
        if not line:
            raise RuntimeError("%s did not start" % argv[0])
        self._display_procs.append(proc)
        return line

    def _serve(self):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _make_handler(self.results, self.pages_dirs))
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self._servers.append(server)
        return server.server_address[1]

    # ---- pages
    def url(self, page, trusted=True, **query):
        port = self.port if trusted else self.other_port
        q = ("?" + urllib.parse.urlencode(query)) if query else ""
        return "http://127.0.0.1:%d/%s%s" % (port, page, q)

    def wait_result(self, name, timeout=30, count=1):
        """Fails at once, with the programs' own last lines, once every Velmora this
        harness started has ended: nothing is left that could send the result."""
        return self.results.wait(name, timeout, count, gone=self._all_ended)

    def _all_ended(self):
        if not self._procs or any(p.poll() is None for p in self._procs):
            return None
        last = self._procs[-1]
        # The rest of its output is still being read from the pipe.
        for t in self._readers:
            t.join(2)
        lines = self.output_of(last)[-15:]
        return "Velmora (pid %d) ended with status %s; its last output lines:\n%s" % (
            last.pid, last.returncode, "\n".join("    " + l for l in lines) or "    (none)")

    def output_of(self, proc):
        """The lines one run wrote so far."""
        with self._log_lock:
            return list(self._proc_log.get(proc.pid, []))

    # ---- program folders and runs
    def make_app(self, config=None, encoding="utf-8", raw=None):
        """A fresh copy of the program folder. config: dict written as app.config in the
        given encoding ("utf-8", "utf-16le-bom" or "latin-1"); raw: bytes instead; both None:
        no app.config at all."""
        dest = tempfile.mkdtemp(prefix="app-", dir=self.tmp)
        shutil.copytree(self.app_dir, dest, dirs_exist_ok=True, symlinks=True)
        cfg = os.path.join(dest, "app.config")
        if os.path.exists(cfg):
            os.remove(cfg)
        if config is not None:
            text = json.dumps(config, ensure_ascii=False, indent=2)
            if encoding == "utf-16le-bom":
                raw = b"\xff\xfe" + text.encode("utf-16-le")
            else:
                raw = text.encode(encoding)
        if raw is not None:
            with open(cfg, "wb") as f:
                f.write(raw)
        return dest

    def start(self, app, args=(), env=None, wrapper=()):
        """wrapper: a command that ends by exec-ing the rest of its arguments (same pid)."""
        e = dict(self.env)
        e.update(env or {})
        proc = subprocess.Popen([*wrapper, os.path.join(app, "Velmora"), *args], env=e, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, start_new_session=True)
        self._procs.append(proc)
        reader = threading.Thread(target=self._read_output, args=(proc,), daemon=True)
        reader.start()
        self._readers.append(reader)
        return proc

    def _read_output(self, proc):
        # The web processes inherit the pipe: it ends when the last of them has gone.
        for raw in proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self._log_lock:
                self._log.append(line)
                self._proc_log.setdefault(proc.pid, []).append(line)
            if self.verbose:
                print("[velmora %d] %s" % (proc.pid, line), flush=True)
        proc.stdout.close()

    def log_lines(self):
        """Every line the Velmora runs of this harness wrote so far."""
        with self._log_lock:
            return list(self._log)

    def secret_lines(self):
        return [line for line in self.log_lines() if SECRET_MARKER in line]

    def stop(self, proc, timeout=10):
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        return proc.returncode

    # ---- the desktop
    def windows(self, name=None, pid=None):
        """Window ids of mapped windows by exact title (regex) and/or pid."""
        cmd = ["xdotool", "search", "--all", "--onlyvisible"]
        if pid is not None:
            cmd += ["--pid", str(pid)]
        if name is not None:
            cmd += ["--name", name]
        else:
            cmd += ["--name", ""]
        # A window destroyed while xdotool walks the tree (another client going away)
        # makes it fail with an X error and print nothing: ask again.
        for _ in range(5):
            r = subprocess.run(cmd, env=self.env, capture_output=True, text=True)
            if "X Error" not in r.stderr:
                break
            time.sleep(0.05)
        return r.stdout.split()

    def xdotool(self, *args):
        """One xdotool command on the harness's display; its output, stripped."""
        r = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        return r.stdout.strip()

    def window_name(self, wid):
        r = subprocess.run(["xdotool", "getwindowname", wid], env=self.env, capture_output=True, text=True)
        return r.stdout.strip()

    def wait_window(self, name=None, pid=None, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.windows(name, pid)
            if found:
                return found
            time.sleep(0.1)
        return []


def run_tests(module_globals, **options):
    """Runs the calling test module's cases: the program folder of --app-dir becomes its
    APP_DIR (absolute), each further option its global of that name (fake_hubrex=... for
    --fake-hubrex, with the help text), and the rest of the command line goes to unittest."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--app-dir", required=True)
    for name, help_text in options.items():
        parser.add_argument("--" + name.replace("_", "-"), help=help_text)
    args, rest = parser.parse_known_args()
    module_globals["APP_DIR"] = os.path.abspath(args.app_dir)
    for name in options:
        module_globals[name.upper()] = getattr(args, name)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
