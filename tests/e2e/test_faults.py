#!/usr/bin/env python3
"""End-to-end faults: a window's web process killed under a waiting query (the host
cancels it, stays up and reloads the page; killed again, the window shows its own page
whose button, like F5, brings the page back with working native functions), an update
library that answers garbage, hangs or crashes at start-up, and quitting while a statement
runs on a frozen MariaDB server."""
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e  # noqa: E402
from velmora_e2e import Harness  # noqa: E402

APP_DIR = None
FAKE_HUBREX = None
MARIADB_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                              "mariadb-test-server.sh")
NAME = "故障测试"


def web_processes(parent):
    """Pids of the WebKitWebProcess children of parent."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if ppid == parent and comm.startswith("WebKitWebProces"):
            found.append(int(entry))
    return found


def children_named(parent, prefix):
    """Pids of the living children of parent whose command name starts with prefix."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        state, ppid = stat[stat.rindex(")") + 2:].split()[:2]
        if int(ppid) == parent and comm.startswith(prefix) and state != "Z":
            found.append(int(entry))
    return found


def holder_of(parent, path, timeout=20):
    """The web process of parent that holds path open."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for pid in web_processes(parent):
            try:
                fds = os.listdir("/proc/%d/fd" % pid)
            except OSError:
                continue
            for fd in fds:
                try:
                    if os.readlink("/proc/%d/fd/%s" % (pid, fd)) == path:
                        return pid
                except OSError:
                    pass
        time.sleep(0.1)
    return None


class WebProcessKilled(unittest.TestCase):
    def test_pending_queries_cancelled_page_reloads_then_stops_with_a_reload_button(self):
        with Harness(APP_DIR) as h:
            marker = os.path.join(h.tmp, "client-marker.db")
            app = h.make_app({"productName": NAME, "productCode": "VelmoraE2E", "version": "1.0.0",
                              "view": {"server": True},
                              "url": {"bench": h.url("fault_client.html", marker=marker),
                                      "server": h.url("fault_service.html")}})
            proc = h.start(app)
            try:
                self.assertEqual(h.wait_result("client-ready"), {"name": NAME})
                relayed = h.wait_result("relayed")
                self.assertEqual(relayed["aborted"], "0", "the client's query should still be waiting")

                victim = holder_of(proc.pid, marker)
                self.assertIsNotNone(victim, "no web process holds the client page's database")
                self.assertGreater(len(web_processes(proc.pid)), 1, "both windows share one web process")
                os.kill(victim, signal.SIGKILL)

                # The service handler saw the cancellation of the waiting query and of the
                # dead page's own registration.
                after = h.wait_result("after-kill", timeout=30)
                self.assertEqual(after["aborted"], "1")
                self.assertEqual(after["client"], {"failure": {"code": -1, "message": "The query has been canceled"}})
                self.assertIsNone(proc.poll(), "Velmora ended with its web process")

                # The workbench loads its page again by itself, in a new web process.
                started = time.monotonic()
                self.assertEqual(h.wait_result("client-ready", count=2, timeout=30), {"name": NAME})
                print("page back %.1f s after the kill" % (time.monotonic() - started))
                self.assertEqual(h.wait_result("client-echo", timeout=30), {"answer": '{"echo":{"from":"client"}}'})
                second = holder_of(proc.pid, marker)
                self.assertNotIn(second, (None, victim))

                # A second death within a minute: no reload, the window's own page with a
                # "重新加载" button (focused), which brings the page back.
                os.kill(second, signal.SIGKILL)
                time.sleep(3)
                self.assertEqual(len(h.results.get("client-ready")), 2, "reloaded again instead of stopping")
                self.assertIsNone(proc.poll(), "Velmora ended with its web process")
                wins = h.wait_window(name="^%s$" % NAME, pid=proc.pid)
                self.assertTrue(wins)
                subprocess.run(["xdotool", "windowactivate", "--sync", wins[0]], env=h.env, timeout=10)
                subprocess.run(["xdotool", "key", "Return"], env=h.env, timeout=10)
                self.assertEqual(h.wait_result("client-ready", count=3, timeout=30), {"name": NAME})
                echo = h.wait_result("client-echo", count=2, timeout=30)
                self.assertEqual(echo, {"answer": '{"echo":{"from":"client"}}'})

                # F5 in the workbench loads the page again in a new web process.
                subprocess.run(["xdotool", "windowactivate", "--sync", wins[0]], env=h.env, timeout=10)
                subprocess.run(["xdotool", "key", "F5"], env=h.env, timeout=10)
                self.assertEqual(h.wait_result("client-ready", count=4, timeout=30), {"name": NAME})
                echo = h.wait_result("client-echo", count=3, timeout=30)
                self.assertEqual(echo, {"answer": '{"echo":{"from":"client"}}'})
                new_holder = holder_of(proc.pid, marker)
                self.assertNotIn(new_holder, (None, victim, second))
                self.assertEqual(h.stop(proc), 0)
            finally:
                h.stop(proc)


class UpdateLibraryGarbage(unittest.TestCase):
    """A libhubrex.so that answers garbage: start-up goes on to the workbench."""

    CASES = [
        # the update list fills its whole buffer with no terminator, and so do the parameters
        {"FAKE_HUBREX_CHECK": "0", "FAKE_HUBREX_FILL_LIST": "102400", "FAKE_HUBREX_FILL_PARAMS": "102400"},
        # an update list that is not JSON (its first bytes overwritten)
        {"FAKE_HUBREX_CHECK": "0", "FAKE_HUBREX_FILL_LIST": "3",
         "FAKE_HUBREX_LIST": '{"urls":[{"productId":"VelmoraE2E","url":"u"}]}'},
    ]

    def test_start_up_runs_normally(self):
        if not FAKE_HUBREX:
            self.skipTest("no --fake-hubrex given")
        with Harness(APP_DIR) as h:
            for i, env in enumerate(self.CASES):
                app = h.make_app({"productName": NAME, "productCode": "VelmoraE2E", "version": "1.0.0",
                                  "url": {"bench": h.url("foundation.html", other=h.other_port)}})
                shutil.copy(FAKE_HUBREX, os.path.join(app, "libhubrex.so"))
                log = os.path.join(h.tmp, "hubrex-%d.log" % i)
                proc = h.start(app, env=dict(env, FAKE_HUBREX_LOG=log))
                try:
                    answer = h.wait_result("productname", count=i + 1)
                    self.assertEqual(answer["name"], NAME, env)
                    with open(log, encoding="utf-8", errors="replace") as f:
                        calls = [line.split("|")[0] for line in f]
                    self.assertEqual(calls, ["InitializeAuthorize", "CheckUpdateInfo"], env)
                    self.assertEqual(h.stop(proc), 0)
                finally:
                    h.stop(proc)


class UpdateLibraryHangsOrCrashes(unittest.TestCase):
    """A libhubrex.so whose check never returns, or that crashes: the workbench appears
    after "update.checkTimeout" (2 s here) or at once, its helper is gone, one line says why."""

    CASES = [
        ({"FAKE_HUBREX_HANG": "CheckUpdateInfo"}, "(CheckUpdateInfo): no answer within 2 s (update.checkTimeout)"),
        ({"FAKE_HUBREX_ABORT": "CheckUpdateInfo"}, "(CheckUpdateInfo): it was killed by signal 6"),
    ]

    def test_start_up_goes_on_without_the_library(self):
        if not FAKE_HUBREX:
            self.skipTest("no --fake-hubrex given")
        with Harness(APP_DIR) as h:
            for i, (env, why) in enumerate(self.CASES):
                app = h.make_app({"productName": NAME, "productCode": "VelmoraE2E", "version": "1.0.0",
                                  "update": {"checkTimeout": 2},
                                  "url": {"bench": h.url("foundation.html", other=h.other_port)}})
                shutil.copy(FAKE_HUBREX, os.path.join(app, "libhubrex.so"))
                log = os.path.join(h.tmp, "hubrex-hang-%d.log" % i)
                started = time.monotonic()
                proc = h.start(app, env=dict(env, FAKE_HUBREX_LOG=log, FAKE_HUBREX_CHECK="0"))
                try:
                    answer = h.wait_result("productname", count=i + 1)
                    print("%s: workbench page answered %.1f s after the start" % (env, time.monotonic() - started))
                    self.assertEqual(answer["name"], NAME, env)
                    self.assertEqual(children_named(proc.pid, "velmora-update"), [], env)
                    lines = [line for line in h.log_lines() if "update library not used" in line]
                    self.assertEqual(len(lines), i + 1, lines)
                    self.assertIn("Velmora: update library not used " + why, lines[-1])
                    with open(log, encoding="utf-8", errors="replace") as f:
                        calls = [line.split("|")[0] for line in f]
                    self.assertEqual(calls, ["InitializeAuthorize", "CheckUpdateInfo"], env)
                    self.assertEqual(h.stop(proc), 0)
                finally:
                    h.stop(proc)


class FrozenDatabaseServer(unittest.TestCase):
    """A statement is running when its MariaDB server is frozen (SIGSTOP): Velmora still
    quits at once, since the pool writes the stuck job off instead of waiting for it."""

    def test_quitting_does_not_wait_for_the_frozen_server(self):
        started = subprocess.run(["bash", MARIADB_SERVER, "start"], capture_output=True, text=True)
        if started.returncode == 77:
            self.skipTest("MariaDB is not installed")
        self.assertEqual(started.returncode, 0, started.stderr)
        db = dict(line.split("=", 1) for line in started.stdout.split())
        server = int(db["MARIADB_TEST_PID"])
        client = ["mariadb", "--protocol=TCP", "-h", "127.0.0.1", "-P", db["MARIADB_TEST_PORT"],
                  "-u", db["MARIADB_TEST_USER"], "-p" + db["MARIADB_TEST_PASSWORD"], "-N", "-e"]
        try:
            with Harness(APP_DIR) as h:
                app = h.make_app({"productName": NAME, "productCode": "VelmoraE2E", "version": "1.0.0",
                                  "url": {"bench": h.url("db_frozen.html", port=db["MARIADB_TEST_PORT"],
                                                         db=db["MARIADB_TEST_DATABASE"],
                                                         user=db["MARIADB_TEST_USER"],
                                                         password=db["MARIADB_TEST_PASSWORD"])}})
                proc = h.start(app)
                try:
                    self.assertEqual(h.wait_result("sent"), NAME)
                    # The statement is on the server before it freezes.
                    deadline = time.monotonic() + 30
                    running = "0"
                    while running == "0" and time.monotonic() < deadline:
                        time.sleep(0.2)
                        running = subprocess.run(
                            client + ["SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                      "WHERE INFO LIKE 'SELECT SLEEP(60)%'"],
                            capture_output=True, text=True).stdout.strip()
                    self.assertEqual(running, "1", "the statement never reached the server")
                    os.kill(server, signal.SIGSTOP)
                    time.sleep(1)
                    self.assertIsNone(proc.poll(), "Velmora ended with its server")

                    asked = time.monotonic()
                    status = h.stop(proc)
                    took = time.monotonic() - asked
                    print("quit %.2f s after SIGTERM with the server frozen" % took)
                    self.assertEqual(status, 0)
                    self.assertLess(took, 5.0)
                finally:
                    h.stop(proc)
        finally:
            try:
                os.kill(server, signal.SIGCONT)
            except ProcessLookupError:
                pass
            subprocess.run(["bash", MARIADB_SERVER, "stop", db["MARIADB_TEST_DIR"]], capture_output=True)


if __name__ == "__main__":
    velmora_e2e.run_tests(globals(), fake_hubrex="the test build's stand-in libhubrex.so")
