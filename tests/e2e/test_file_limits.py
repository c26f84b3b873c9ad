#!/usr/bin/env python3
"""End-to-end limits of the file routes, watching the host's resident memory: zip
archives that would fill a small file system of their own (a 64 MiB tmpfs mounted as the
work root in a mount namespace of Velmora's own) or that are zip bombs are refused and
keep the earlier extraction; whole-file reads of a device, a FIFO without a writer, a
socket and a file above 256 MiB are refused at once, through "korvel/txt/load", the
workbook readers, the Access reader and the upload."""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e  # noqa: E402
from velmora_e2e import Harness  # noqa: E402

APP_DIR = None
NAME = "文件限度"
MIB = 1 << 20


def status_bytes(pid, field):
    """A "kB" field of /proc/<pid>/status (VmRSS, VmHWM) in bytes, or 0 once it is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


class MemoryWatch:
    """Samples the host's resident memory every 20 ms while the queries run, and kills
    the host if it grows by more than `kill_growth` (an unbounded read would otherwise
    take the machine's memory)."""

    def __init__(self, pid, kill_growth=1536 * MIB):
        self.pid = pid
        self.baseline = status_bytes(pid, "VmRSS")
        self.hwm_before = status_bytes(pid, "VmHWM")
        self.peak = self.baseline
        self.killed = False
        self._kill_growth = kill_growth
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.wait(0.02):
            rss = status_bytes(self.pid, "VmRSS")
            self.peak = max(self.peak, rss)
            if rss - self.baseline > self._kill_growth and not self.killed:
                self.killed = True
                os.kill(self.pid, 9)

    def stop(self):
        self._stop.set()
        self._thread.join()
        self.hwm_after = status_bytes(self.pid, "VmHWM")
        return self

    def growth(self):
        """How far the resident memory rose above its level before the queries: by the
        samples, and by the kernel's high-water mark over the one before."""
        return max(self.peak - self.baseline, self.hwm_after - self.hwm_before)


class FileLimitsCase(unittest.TestCase):
    def run_steps(self, make_steps, wrapper=None, after=None, timeout=60):
        """Starts Velmora on file_limits.html with the queries make_steps(h) gives (under
        the command wrapper(h) gives, when set) and returns their answers, the memory
        watch, and what after(h, proc) gave while Velmora still ran."""
        gate = tempfile.mkdtemp(prefix="velmora-gate-")
        try:
            with Harness(APP_DIR, pages_dirs=[gate]) as h:
                steps = make_steps(h)
                app = h.make_app({"productName": NAME, "productCode": "VelmoraE2E", "version": "1.0.0",
                                  "url": {"bench": h.url("file_limits.html", steps=json.dumps(steps))}})
                proc = h.start(app, wrapper=wrapper(h) if wrapper else ())
                try:
                    self.assertEqual(h.wait_result("ready", timeout=30), len(steps))
                    watch = MemoryWatch(proc.pid)
                    with open(os.path.join(gate, "go.txt"), "w") as f:
                        f.write("go")
                    answers = []
                    for i in range(len(steps)):
                        try:
                            answers.append(h.wait_result("step-%d" % i, timeout=timeout))
                        except TimeoutError:
                            answers.append({"timeout": steps[i]})
                            break
                    watch.stop()
                    print("host memory: %d MiB before the queries, grew by %d MiB at most"
                          % (watch.baseline // MIB, watch.growth() // MIB))
                    self.assertFalse(watch.killed, "the host grew by more than 1.5 GiB and was killed")
                    extra = after(h, proc) if after else None
                    self.assertEqual(h.stop(proc), 0)
                    return answers, watch, extra
                finally:
                    h.stop(proc)
        finally:
            shutil.rmtree(gate, ignore_errors=True)


def write_zeros_zip(path, entries):
    """A deflated archive of (name, size) entries of zero bytes, written in pieces."""
    chunk = bytes(MIB)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, size in entries:
            with z.open(name, "w", force_zip64=size >= 0xFFFFFFFF) as out:
                left = size
                while left > 0:
                    out.write(chunk[:min(left, len(chunk))])
                    left -= min(left, len(chunk))


def private_tmpfs_refusal():
    """Why a tmpfs cannot be mounted in a mount namespace of our own here, or None."""
    if os.geteuid() != 0:
        return "mounting a tmpfs in a private mount namespace needs root here"
    if not shutil.which("unshare"):
        return "unshare (util-linux) is not installed"
    probe = tempfile.mkdtemp(prefix="velmora-mnt-")
    try:
        r = subprocess.run(["unshare", "-m", "--propagation", "private", "mount", "-t", "tmpfs", "-o", "size=1m",
                            "velmora-probe", probe], capture_output=True, text=True, timeout=30)
        if r.returncode != 0:
            return "unshare -m with a tmpfs is not permitted: " + (r.stderr.strip() or "exit %d" % r.returncode)
    finally:
        os.rmdir(probe)
    return None


class ZipOnASmallFileSystem(FileLimitsCase):
    def test_archives_that_would_fill_it_or_bombs_are_refused_and_the_earlier_extraction_stays(self):
        why = private_tmpfs_refusal()
        if why:
            self.skipTest(why)
        archives = {}
        mount = {}

        def setup(h):
            # The work root of Velmora's (XDG_DATA_HOME/Brantwell/korvel) on a 64 MiB tmpfs
            # only its mount namespace sees.
            mount["point"] = os.path.join(h.env["XDG_DATA_HOME"], "Brantwell")
            os.makedirs(mount["point"])
            for name in ("small", "full", "bomb"):
                os.makedirs(os.path.join(h.tmp, name))
                archives[name] = os.path.join(h.tmp, name, "ledger.zip")
            with zipfile.ZipFile(archives["small"], "w") as z:
                z.writestr("keep.txt", "the earlier extraction")
            # About 65 KB that inflate to 63.5 MB: fits what is free, not with 10% kept.
            write_zeros_zip(archives["full"], [("data.bin", 63500000)])
            # More than 1000 times its own size and past 1 GiB.
            write_zeros_zip(archives["bomb"], [("a.bin", 560 * MIB), ("b.bin", 560 * MIB)])
            ratio = 1120 * MIB / os.path.getsize(archives["bomb"])
            self.assertGreater(ratio, 1000)
            print("archives: %d bytes for 63.5 MB, %d bytes for 1120 MiB (%.0f times)"
                  % (os.path.getsize(archives["full"]), os.path.getsize(archives["bomb"]), ratio))
            return [["korvel/unzip", {"FileName": archives["small"]}],
                    ["korvel/unzip", {"FileName": archives["full"]}],
                    ["korvel/unzip", {"FileName": archives["bomb"]}]]

        def look_inside(h, proc):
            # The tmpfs as Velmora's own mount namespace sees it.
            zip_dir = "/proc/%d/root%s/korvel/zip" % (proc.pid, mount["point"])
            fs = os.statvfs(zip_dir)
            kept = None
            if os.path.exists(os.path.join(zip_dir, "ledger", "keep.txt")):
                with open(os.path.join(zip_dir, "ledger", "keep.txt")) as f:
                    kept = f.read()
            return {"zip": sorted(os.listdir(zip_dir)), "ledger": sorted(os.listdir(os.path.join(zip_dir, "ledger"))),
                    "kept": kept, "size": fs.f_blocks * fs.f_frsize, "free": fs.f_bavail * fs.f_frsize}

        def wrapper(h):
            # The mount point is the script's $0; setup() made it.
            return ["unshare", "-m", "--propagation", "private", "sh", "-c",
                    'mount -t tmpfs -o size=64m,mode=0700 velmora-e2e "$0" && exec "$@"', mount["point"]]

        answers, _, inside = self.run_steps(setup, wrapper=wrapper, after=look_inside)
        self.assertEqual(len(answers), 3, answers)
        small, full, bomb = answers
        for answer in (full, bomb):
            print("answer:", answer)
        self.assertIn("answer", small, small)
        self.assertEqual(json.loads(small["answer"]), {"DesDir": mount["point"] + "/korvel/zip/ledger"}, small)
        self.assertEqual(full.get("failure", {}).get("code"), 9999, full)
        self.assertIn("Archive refused: it expands to", full["failure"]["message"])
        self.assertIn("can spare: 6.4 MiB of it must stay free", full["failure"]["message"])
        self.assertEqual(bomb.get("failure", {}).get("code"), 9999, bomb)
        self.assertIn("Archive refused as a zip bomb", bomb["failure"]["message"])
        # Nothing of the refused extractions is left, the earlier one is whole, and the
        # file system has its space back.
        self.assertEqual(inside["zip"], ["ledger"])
        self.assertEqual(inside["ledger"], ["keep.txt"])
        self.assertEqual(inside["kept"], "the earlier extraction")
        self.assertEqual(inside["size"], 64 * MIB)
        self.assertGreater(inside["free"], 63 * MIB)


class WholeFileReads(FileLimitsCase):
    def test_devices_fifos_sockets_and_oversized_files_are_refused_at_once(self):
        held = {}

        def setup(h):
            fifo = os.path.join(h.tmp, "pipe")
            os.mkfifo(fifo)  # no writer ever comes
            sock = os.path.join(h.tmp, "sock")
            held["socket"] = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            held["socket"].bind(sock)
            big = os.path.join(h.tmp, "big.txt")
            with open(big, "wb") as f:
                f.truncate(256 * MIB + 1)  # sparse: no disk, but 256 MiB and a byte to read
            small = os.path.join(h.tmp, "small.txt")
            with open(small, "wb") as f:
                f.write(b"a\nb")
            held.update(fifo=fifo, sock=sock, big=big, small=small)
            access = {"connection": {"DriverID": "MSAcc", "Database": fifo}, "sql": "SELECT 1"}
            upload = {"filename": fifo, "body": {"host": "http://127.0.0.1:1/", "accessid": "a",
                                                 "policy": "velmora-secret-p", "signature": "velmora-secret-s",
                                                 "dir": "d/", "fileName": "f"}}
            return [["korvel/txt/load", {"FileName": "/dev/zero"}],
                    ["korvel/txt/load", {"FileName": fifo}],
                    ["korvel/txt/load", {"FileName": sock}],
                    ["korvel/txt/load", {"FileName": big}],
                    ["korvel/commonExcelLoad", {"FileName": fifo}],
                    ["korvel/commonExcelLoad", {"FileName": "/dev/zero"}],
                    ["korvel/excel/load", {"FileName": fifo, "SheetName": "凭证"}],
                    ["korvel/database/all", access],
                    ["korvel/oss/upload", upload],
                    ["korvel/txt/load", {"FileName": small}]]

        try:
            answers, watch, _ = self.run_steps(setup)
        finally:
            if "socket" in held:
                held["socket"].close()
        self.assertEqual(len(answers), 10, answers[-1])
        fifo = "it is a FIFO (named pipe), not a regular file"
        expected = [
            (9999, "Cannot read file /dev/zero: it is a character device, not a regular file"),
            (9999, "Cannot read file %s: %s" % (held["fifo"], fifo)),
            (9999, "Cannot read file %s: it is a socket, not a regular file" % held["sock"]),
            (9999, "Cannot read file %s: it is larger than 268435456 bytes (256 MiB), the most that is read"
             % held["big"]),
            (9999, "cannot open workbook %s: %s" % (held["fifo"], fifo)),
            (9999, "cannot open workbook /dev/zero: it is a character device, not a regular file"),
            (9999, "Excel文件读取异常"),
            (None, "Cannot read '%s': %s" % (held["fifo"], fifo)),
            (9999, "Cannot open the archive %s: %s" % (held["fifo"], fifo)),
        ]
        for answer, (code, message) in zip(answers, expected):
            failure = answer.get("failure")
            self.assertIsNotNone(failure, answer)
            if code is not None:
                self.assertEqual(failure["code"], code, answer)
            self.assertIn(message, failure["message"], answer)
            self.assertLess(answer["ms"], 5000, answer)
        self.assertEqual(answers[-1].get("answer"), '{"data":"a\\r\\nb\\r\\n"}')
        self.assertLess(watch.growth(), 64 * MIB, "the host's resident memory grew by %d MiB" % (watch.growth() // MIB))


if __name__ == "__main__":
    velmora_e2e.run_tests(globals())
