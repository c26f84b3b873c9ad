#!/usr/bin/env python3
"""End-to-end: what "simplehttp/http.get" will not let a server do to the host. A body
that never ends fails at the cap and leaves the host's memory where it was; a server
trickling a byte a second holds neither the requests after it nor, once cancelled, its
connection; "http.maxBodyBytes" and "http.totalTimeout" of app.config set the limits."""
import os
import select
import sys
import threading
import time
import unittest
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e  # noqa: E402
from velmora_e2e import Harness  # noqa: E402

APP_DIR = None
MIB = 1024 * 1024
ENDLESS_LIMIT = 512 * MIB  # the endless body does end here, so a host without a cap is not run out of memory


class LimitsServer:
    """The servers the requests meet: /endless (chunked, 64 KiB chunks), /trickle?id=
    (a chunk of one byte a second until the client closes; the moment is kept),
    /sized?n=, /quick, and /go, which answers once the test calls release()."""

    def __init__(self):
        self.closed = {}     # trickle id -> time.time() when the client closed
        self.started = {}    # trickle id -> time.time() of its first byte
        self.endless_sent = []
        self.lock = threading.Lock()
        self.go = threading.Semaphore(0)
        outer = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def send(self, body):
                self.send_response(200)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                q = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
                try:
                    if url.path == "/go":
                        outer.go.acquire(timeout=60)
                        self.send(b"go")
                    elif url.path == "/quick":
                        self.send(b"quick")
                    elif url.path == "/sized":
                        self.send(b"s" * int(q["n"]))
                    elif url.path == "/endless":
                        self.endless()
                    elif url.path == "/trickle":
                        self.trickle(q.get("id", ""))
                except OSError:
                    self.close_connection = True

            def endless(self):
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                chunk = b"e" * (64 * 1024)
                frame = b"%x\r\n" % len(chunk) + chunk + b"\r\n"
                sent = 0
                try:
                    while sent < ENDLESS_LIMIT:
                        self.wfile.write(frame)
                        sent += len(chunk)
                    self.wfile.write(b"0\r\n\r\n")
                finally:
                    with outer.lock:
                        outer.endless_sent.append(sent)

            def trickle(self, name):
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                self.wfile.flush()
                conn = self.connection
                with outer.lock:
                    outer.started[name] = time.time()
                while True:
                    readable, _, _ = select.select([conn], [], [], 1.0)
                    try:
                        if readable and not conn.recv(1):
                            break
                        if not readable:
                            conn.sendall(b"1\r\nt\r\n")
                    except OSError:
                        break
                with outer.lock:
                    outer.closed[name] = time.time()
                self.close_connection = True

        class Server(ThreadingHTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                pass  # the host closing connections it refuses to read on is the point

        self.server = Server(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]

    def release(self):
        self.go.release()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def memory_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError("no %s for %d" % (field, pid))


def reset_peak(pid):
    """Starts VmHWM afresh at the present resident size (clear_refs 5)."""
    with open("/proc/%d/clear_refs" % pid, "w") as f:
        f.write("5")


def config(h, server, mode, **extra):
    c = {"productName": "Velmora limits", "productCode": "VelmoraLimits", "version": "1.0.0",
         "url": {"bench": h.url("http_limits.html", srv=server.url, mode=mode)}}
    c.update(extra)
    return c


class HttpLimits(unittest.TestCase):
    def setUp(self):
        self.server = LimitsServer()
        self.addCleanup(self.server.close)

    def test_an_endless_body_fails_at_the_default_cap_and_its_memory_is_freed(self):
        with Harness(APP_DIR) as h:
            proc = h.start(h.make_app(config(h, self.server, "endless")))
            try:
                h.wait_result("ready", timeout=60)
                time.sleep(0.5)
                before = memory_kib(proc.pid, "VmRSS")
                reset_peak(proc.pid)
                self.server.release()

                endless = h.wait_result("endless", timeout=60)
                peak = memory_kib(proc.pid, "VmHWM")
                after = memory_kib(proc.pid, "VmRSS")
                print("host resident: %d MiB before, %d MiB at the peak, %d MiB after the endless body (sent: %s)"
                      % (before // 1024, peak // 1024, after // 1024, self.server.endless_sent))
                self.assertEqual(endless.get("failure"),
                                 {"code": 1000, "message": "Answer body exceeds 134217728 bytes (http.maxBodyBytes)."},
                                 endless)
                self.assertLess(self.server.endless_sent[0], ENDLESS_LIMIT)
                # The 128 MiB the body may hold, and little more (no doubling past the cap).
                self.assertLess(peak - before, 200 * 1024, "peak resident memory grew by %d MiB" % ((peak - before) // 1024))
                self.assertLess(after - before, 64 * 1024, "%d MiB stayed after the failure" % ((after - before) // 1024))
                self.assertIsNone(proc.poll(), "Velmora ended early")
            finally:
                h.stop(proc)

    def test_a_trickling_server_holds_no_later_request_and_a_cancel_closes_its_connection(self):
        with Harness(APP_DIR) as h:
            proc = h.start(h.make_app(config(h, self.server, "trickle")))
            try:
                beside = h.wait_result("beside", timeout=60)
                self.assertEqual(beside.get("success"), len("quick"), beside)
                self.assertLess(beside["ms"], 1000, "the request beside the held one waited")

                cancelled = h.wait_result("cancelled", timeout=30)
                self.assertIsNone(cancelled["answer"], "a cancelled query gets no answer")
                with self.server.lock:
                    closed = self.server.closed.get("held")
                self.assertIsNotNone(closed, "the cancelled request's connection is still open")
                print("the request beside answered in %d ms; the connection closed %.3f s after the cancel"
                      % (beside["ms"], closed - cancelled["at"]))
                self.assertLess(closed - cancelled["at"], 1.0)
                self.assertLess(memory_kib(proc.pid, "VmHWM"), memory_kib(proc.pid, "VmRSS") + 64 * 1024)
                self.assertIsNone(proc.poll(), "Velmora ended early")
            finally:
                h.stop(proc)

    def test_configured_cap_and_overall_time_out(self):
        with Harness(APP_DIR) as h:
            cfg = config(h, self.server, "configured", http={"maxBodyBytes": MIB, "totalTimeout": 3})
            proc = h.start(h.make_app(cfg))
            try:
                r = h.wait_result("configured", timeout=90)
                print("overall time-out after %d ms, raised by the request's own after %d ms"
                      % (r["trickle"]["ms"], r["ownTimeout"]["ms"]))
                over = {"code": 1000, "message": "Answer body exceeds 1048576 bytes (http.maxBodyBytes)."}
                self.assertEqual(r["atCap"].get("success"), MIB, r["atCap"])
                self.assertEqual(r["overCap"].get("failure"), over, r["overCap"])
                self.assertEqual(r["endless"].get("failure"), over, r["endless"])
                self.assertEqual(r["trickle"].get("failure"),
                                 {"code": 1000, "message": "Request exceeded its overall time-out of 3 s (http.totalTimeout)."},
                                 r["trickle"])
                self.assertGreaterEqual(r["trickle"]["ms"], 2900)
                self.assertLess(r["trickle"]["ms"], 4500)
                # A request's own longer read time-out raises the overall one for it.
                self.assertEqual(r["ownTimeout"].get("failure"),
                                 {"code": 1000, "message": "Request exceeded its overall time-out of 5 s (http.totalTimeout)."},
                                 r["ownTimeout"])
                self.assertGreaterEqual(r["ownTimeout"]["ms"], 4900)
                time.sleep(0.5)
                with self.server.lock:
                    self.assertEqual(set(self.server.closed), {"deadline", "own"})
                self.assertLess(memory_kib(proc.pid, "VmHWM"), memory_kib(proc.pid, "VmRSS") + 64 * 1024)
                self.assertIsNone(proc.poll(), "Velmora ended early")
            finally:
                h.stop(proc)


if __name__ == "__main__":
    velmora_e2e.run_tests(globals())
