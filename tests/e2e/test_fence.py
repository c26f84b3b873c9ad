#!/usr/bin/env python3
"""End-to-end: the wall around the native functions. Frames of other origins, sandboxed
srcdoc, data: and blob: frames inside a trusted http page and inside the file workbench
reach neither the page's functions nor its document nor local files; the CORS
allowlist; header lines simplehttp refuses; settings names, links and open targets that
are refused; back/forward navigation; owner-only file modes."""
import json
import os
import socket
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e  # noqa: E402
from velmora_e2e import Harness, PAGES  # noqa: E402

APP_DIR = None
NAME = "Velmora fence"
CANCELED = {"code": -1, "message": "The query has been canceled"}


def config(bench, **extra):
    c = {"productName": NAME, "productCode": "VelmoraFence", "version": "1.0.0", "url": {"bench": bench}}
    for key, value in extra.items():
        if isinstance(value, dict) and isinstance(c.get(key), dict):
            c[key].update(value)
        else:
            c[key] = value
    return c


def free_port():
    """A port of 127.0.0.1 that nothing listens on (for the inspector)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_config(app, cfg):
    with open(os.path.join(app, "app.config"), "w", encoding="utf-8") as f:
        json.dump(cfg, f)


class Fence(unittest.TestCase):
    def expect_fenced(self, h, where):
        """Every probe of `where` got nothing: no functions, no way into the page, no file."""
        walled = {"own": "undefined undefined undefined", "file": "blocked"}
        for label in ("parent", "top"):
            for what in ("cefQuery", "cefRequire", "document"):
                walled[label + "." + what] = "blocked"
        for probe in ("other", "blobmaker", "blob", "redirected", "srcdoc", "data"):
            self.assertEqual(h.wait_result("%s-%s" % (where, probe), timeout=60), walled, "%s-%s" % (where, probe))

    def test_frames_inside_trusted_pages_reach_nothing(self):
        with Harness(APP_DIR) as h:
            canary = os.path.join(h.tmp, "canary.txt")
            with open(canary, "w") as f:
                f.write("ledger secrets")
            report = "http://127.0.0.1:%d/result/" % h.port
            other = "http://127.0.0.1:%d" % h.other_port
            app = h.make_app(None)
            # The file workbench: the page copied into the program folder, as the bundled
            # bench is; the http page runs in the off-screen server bench beside it.
            with open(os.path.join(PAGES, "fence.html"), encoding="utf-8") as f:
                page = f.read()
            with open(os.path.join(app, "www", "fence.html"), "w", encoding="utf-8") as f:
                f.write(page)
            os.symlink(os.path.join(h.tmp, "made-by-run"), os.path.join(app, "dangling"))
            launcher = os.path.join(h.tmp, "open.desktop")
            with open(launcher, "w") as f:
                f.write("[Desktop Entry]\nType=Application\nExec=touch %s\n" % os.path.join(h.tmp, "launched"))
            common = {"report": report, "other": other, "canary": canary}
            file_query = dict(common, where="file", probe=h.url("fence_probe.js"), redirect=h.url("redirect"))
            bench = "{app}/www/fence.html?" + "&".join("%s=%s" % (k, v) for k, v in file_query.items())
            server = h.url("fence.html", where="http", probe="fence_probe.js", more="1", redirect=h.url("redirect"),
                           program=os.path.join(app, "Velmora"), launcher=launcher, **common)
            cfg = config(bench, url={"server": server},
                         security={"corsAllowlist": ["http://127.0.0.1/listed/*", "127.0.0.1/nocors",
                                                     "http://127.0.0.1"]})
            write_config(app, cfg)
            with open(os.path.join(app, "user.config.ini"), "w") as f:
                f.write("[s]\nk=before\n")
            proc = h.start(app)
            try:
                for where in ("file", "http"):
                    self.assertEqual(h.wait_result(where + "-main", timeout=60),
                                     {"cefQuery": "function", "cefRequire": "function"}, where)
                    self.expect_fenced(h, where)
                # A blob: URL the trusted page made has the page's origin; the file
                # page's blobs have none.
                self.assertEqual(h.wait_result("http-ownblob"), {"own": "function function"})
                self.assertEqual(h.wait_result("file-ownblob"), {"own": "undefined undefined"})

                self.assertEqual(h.wait_result("cors"), {"popup": "none", "listed": "read", "unlisted": "blocked",
                                                         "sameOriginUnlisted": "read"})
                refused = [line for line in h.log_lines() if "security.corsAllowlist" in line]
                self.assertEqual(len(refused), 2, refused)
                self.assertTrue(all("refused" in line for line in refused), refused)

                http = h.wait_result("http", timeout=60)
                for source in ("value", "name", "agent", "nul", "global"):
                    self.assertEqual(http[source].get("code"), 1000, (source, http[source]))
                    self.assertIn("CR, LF or NUL", http[source]["message"], source)
                lines = json.loads(json.loads(http["clean"]["success"])["data"])
                self.assertIn(["X-Clean", "ok"], lines)
                self.assertFalse([l for l in lines if "Injected" in l[0] + l[1]], lines)

                files = h.wait_result("files", timeout=60)
                for name in ("sectionKey", "equalsKey", "bracketSection", "run", "openProgram", "openLauncher",
                             "openScheme"):
                    self.assertEqual(files[name].get("code"), 9999, (name, files[name]))
                self.assertEqual(files["good"], {"success": "v"})
                self.assertIsNone(proc.poll(), "Velmora ended early")
            finally:
                h.stop(proc)
            with open(os.path.join(app, "user.config.ini")) as f:
                self.assertEqual(f.read(), "[s]\nk=v\n")
            self.assertFalse(os.path.lexists(os.path.join(h.tmp, "made-by-run")))
            self.assertFalse(os.path.exists(os.path.join(h.tmp, "launched")))

    def test_opaque_documents_and_document_domain_get_nothing(self):
        with Harness(APP_DIR) as h:
            report = "http://127.0.0.1:%d/result/" % h.port
            other = "http://127.0.0.1:%d" % h.other_port
            app = h.make_app(None)
            bench = h.url("fence_opaque.html", report=report, other=other)
            # A trusted page served with a sandboxing policy, in the server bench.
            server = h.url("cspsandbox/opaque_probe.html", name="opaque-main", report=report)
            write_config(app, config(bench, url={"server": server}))
            proc = h.start(app)
            try:
                none = {"origin": "null", "cefQuery": "undefined", "cefQueryCancel": "undefined",
                        "cefRequire": "undefined"}
                for name in ("opaque-attribute", "opaque-csp", "opaque-main"):
                    self.assertEqual(h.wait_result(name, timeout=60), none, name)
                self.assertEqual(h.wait_result("opaque-control"),
                                 {"origin": "http://127.0.0.1:%d" % h.port, "cefQuery": "function",
                                  "cefQueryCancel": "function", "cefRequire": "function"})
                self.assertEqual(h.wait_result("domain-main"), {"set": "SecurityError", "after": "127.0.0.1",
                                                                "cefQuery": "function"})
                self.assertEqual(h.wait_result("domain-frame"),
                                 {"set": "set", "cefQuery": "blocked", "document": "blocked",
                                  "cefRequire": "blocked"})
            finally:
                h.stop(proc)

    def test_frames_get_the_clipboard_only_through_the_user(self):
        with Harness(APP_DIR) as h:
            def clipboard():
                return subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=h.env, capture_output=True,
                                      text=True, timeout=10).stdout

            # xclip stays behind to own the selection: nothing may hold its output open.
            subprocess.run(["xclip", "-selection", "clipboard", "-i"], env=h.env, input="IBAN velmora-secret-clip",
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True, timeout=10)
            report = "http://127.0.0.1:%d/result/" % h.port
            app = h.make_app(None)
            write_config(app, config(h.url("clipboard.html", report=report,
                                           other="http://127.0.0.1:%d" % h.other_port)))
            proc = h.start(app)
            try:
                self.assertEqual(h.wait_result("clipboard-frame", timeout=60),
                                 {"read": "refused", "copy": "refused", "write": "refused"})
                self.assertEqual(clipboard(), "IBAN velmora-secret-clip")
                # The user's paste, into the page's focused text area.
                wid = h.wait_window(name="^" + NAME + "$", pid=proc.pid)[0]
                subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=h.env, timeout=10)
                subprocess.run(["xdotool", "key", "ctrl+v"], env=h.env, timeout=10)
                self.assertEqual(h.wait_result("clipboard-paste"), "IBAN velmora-secret-clip")
            finally:
                h.stop(proc)

    def test_the_inspector_refuses_web_pages(self):
        with Harness(APP_DIR) as h:
            port = free_port()
            app = h.make_app(None)
            write_config(app, config(h.url("inspector_probe.html", port=port)))
            proc = h.start(app, args=["--remote-debugging-port=%d" % port])
            try:
                self.assertEqual(h.wait_result("inspector-socket", timeout=60), "refused")
                self.assertTrue(any("the inspector is open on http://127.0.0.1:%d/" % port in line and
                                    "any program of this user can control the pages" in line
                                    for line in h.log_lines()))

                def handshake(origin):
                    with socket.create_connection(("127.0.0.1", port), timeout=10) as c:
                        c.sendall(("GET /socket/1/1/WebPage HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                                   "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                   "Sec-WebSocket-Version: 13\r\n%s\r\n" % (port, origin)).encode())
                        return c.recv(200).decode("latin-1").split("\r\n")[0]

                # The inspector's own front end (served on that port) and tools get through.
                self.assertIn(" 101 ", handshake("Origin: http://127.0.0.1:%d\r\n" % port))
                self.assertIn(" 101 ", handshake(""))
                self.assertIn(" 403 ", handshake("Origin: http://127.0.0.1:%d\r\n" % h.other_port))
            finally:
                h.stop(proc)

    def test_without_the_switch_no_inspector_listens(self):
        # Not even when the environment names an inspector server, as WebKit would open one.
        with Harness(APP_DIR) as h:
            port = free_port()
            app = h.make_app(None)
            write_config(app, config(h.url("inspector_probe.html", port=port)))
            proc = h.start(app, env={"WEBKIT_INSPECTOR_HTTP_SERVER": "127.0.0.1:%d" % port,
                                     "WEBKIT_INSPECTOR_SERVER": "127.0.0.1:%d" % port})
            try:
                self.assertEqual(h.wait_result("inspector-socket", timeout=60), "refused")
                with self.assertRaises(ConnectionRefusedError):
                    socket.create_connection(("127.0.0.1", port), timeout=10).close()
            finally:
                h.stop(proc)

    def test_a_page_title_cannot_script_the_inspector(self):
        # WebKit's list of targets shows titles as markup: the QR login's third-party site
        # names itself with a script and frames that list, which must not run it under the
        # front end's origin.
        with Harness(APP_DIR) as h:
            port = free_port()
            site = h.url("inspector_title.html", trusted=False, port=port,
                         report="http://127.0.0.1:%d/result/inspector-title" % h.port)
            app = h.make_app(None)
            write_config(app, config(h.url("inspector_qr.html", site=site)))
            proc = h.start(app, args=["--remote-debugging-port=%d" % port])
            try:
                self.assertEqual(h.wait_result("inspector-title", timeout=60), "refused")
            finally:
                h.stop(proc)

    def test_a_page_come_back_to_is_loaded_afresh(self):
        with Harness(APP_DIR) as h:
            proc = h.start(h.make_app(config(h.url("fence_history.html"))))
            try:
                r = h.wait_result("history", timeout=60)
                self.assertEqual(r["answer"], {"success": json.dumps({"productname": NAME}, separators=(",", ":"))})
                self.assertFalse(r["persisted"])
                self.assertEqual(r["visits"], 2)
            finally:
                h.stop(proc)

    def test_private_files_are_owner_only_under_umask_022(self):
        with Harness(APP_DIR) as h:
            db = os.path.join(h.tmp, "ledger.db")
            app = h.make_app(config(h.url("package_dump.html", db=db, unzip=1)))
            proc = h.start(app, wrapper=["sh", "-c", 'umask 022; exec "$@"', "sh"])
            try:
                r = h.wait_result("installed", timeout=60)
            finally:
                h.stop(proc)
            self.assertNotIn("failure", r)
            self.assertNotIn("error", r)
            zip_path = r["zip"]
            package = zip_path[:-len(".zip")]
            extracted = r["unzip"]["DesDir"]
            record = os.path.join(h.env["XDG_CONFIG_HOME"], "Brantwell", "VelmoraFence")

            def mode(path):
                return stat.S_IMODE(os.lstat(path).st_mode)

            expected = {os.path.join(app, "user.config.ini"): 0o600, zip_path: 0o600,
                        os.path.join(app, "dumps"): 0o700, os.path.dirname(zip_path): 0o700,
                        record: 0o700, os.path.dirname(record): 0o700,
                        os.path.join(record, "installation.ini"): 0o600}
            for root in (package, extracted, os.path.dirname(extracted)):
                expected[root] = 0o700
                for dirpath, dirnames, filenames in os.walk(root):
                    for d in dirnames:
                        expected[os.path.join(dirpath, d)] = 0o700
                    for n in filenames:
                        expected[os.path.join(dirpath, n)] = 0o600
            self.assertGreater(len(expected), 10)
            self.assertEqual({p: oct(mode(p)) for p in expected}, {p: oct(m) for p, m in expected.items()})


if __name__ == "__main__":
    velmora_e2e.run_tests(globals())
