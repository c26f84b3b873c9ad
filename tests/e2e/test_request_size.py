#!/usr/bin/env python3
"""End-to-end: the size of one query's request. A request is at most 64 MiB as UTF-8;
cefQuery throws a clear Error above that and the host never sees it (its memory does
not move) and stays up; a request just under the limit, of one-byte and of three-byte
characters, is answered while the host's resident memory peaks within three times the
request's size above what it held before."""
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e  # noqa: E402
from velmora_e2e import Harness  # noqa: E402

APP_DIR = None
NAME = "Velmora request size"
LIMIT = 64 << 20  # bytes as UTF-8
# What the page puts around the filling: 'app/productname?{"x":"' ... '"}'.
FRAME = len('app/productname?{"x":"') + len('"}')
TOO_LONG = "Invalid arguments; 'request' is longer than 64 MiB (67108864 bytes as UTF-8)"


def status(pid, key):
    """A /proc/<pid>/status figure in bytes."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024
    raise KeyError(key)


class RequestSize(unittest.TestCase):
    def send(self, units, fill):
        """Runs the page that sends one request of `units` UTF-16 units filled with
        `fill`; returns (what the page reported, the host's peak above its resident
        memory just before, the log)."""
        with tempfile.TemporaryDirectory() as go, Harness(APP_DIR, pages_dirs=[go]) as h:
            app = h.make_app({"productName": NAME, "productCode": "VelmoraSize", "version": "1.0.0",
                              "url": {"bench": h.url("request_size.html", units=units, fill=fill)}})
            proc = h.start(app)
            try:
                self.assertEqual(h.wait_result("ready", timeout=120), {"length": units})
                time.sleep(1)
                base = status(proc.pid, "VmRSS")
                with open("/proc/%d/clear_refs" % proc.pid, "w") as f:
                    f.write("5")  # VmHWM starts again from here
                with open(os.path.join(go, "go.txt"), "w") as f:
                    f.write("go")
                done = h.wait_result("done", timeout=120)
                peak = status(proc.pid, "VmHWM") - base
                self.assertEqual(h.wait_result("after", timeout=60), {"answer": '{"productname":"%s"}' % NAME})
                self.assertIsNone(proc.poll(), "Velmora ended")
                self.assertEqual(h.stop(proc), 0)
                return done, peak, h.log_lines()
            finally:
                h.stop(proc)

    def test_a_request_over_the_limit_throws_and_never_reaches_the_host(self):
        units = 100_000_000  # 100 MB
        done, peak, log = self.send(units, "a")
        self.assertEqual(done, {"thrown": TOO_LONG})
        print("100 MB request refused; host peak %.1f MB above its resident memory" % (peak / 1e6))
        self.assertLess(peak, 16 << 20, "the host took in something of the request")
        self.assertFalse([line for line in log if "HostQueryRouter" in line or "BrowserView" in line], log)

    def test_a_request_just_under_the_limit_is_answered_within_three_times_its_size(self):
        for fill, width in (("a", 1), ("\u4e2d", 3)):
            with self.subTest(fill=fill):
                units = FRAME + (LIMIT - 16 - FRAME) // width
                size = FRAME + (units - FRAME) * width
                done, peak, _ = self.send(units, fill)
                self.assertEqual(done, {"answer": '{"productname":"%s"}' % NAME})
                print("%d-byte characters: %.1f MB request answered; host peak %.1f MB above its resident "
                      "memory = %.2f x" % (width, size / 1e6, peak / 1e6, peak / size))
                self.assertLessEqual(peak, 3 * size)


if __name__ == "__main__":
    velmora_e2e.run_tests(globals())
