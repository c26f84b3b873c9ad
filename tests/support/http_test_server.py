#!/usr/bin/env python3
"""Local HTTP server for the HTTP engine tests: binds 127.0.0.1 on a free port, prints
the port on its first line and serves until it is killed."""
import gzip
import json
import select
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit


# When each /trickle connection (by its "id") was seen closed by the client, seconds
# since the epoch.
CLOSED = {}
CLOSED_LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def _trickle(self, q):
        """A byte every `ms` of a body that never ends, until the client closes the
        connection; the moment it does is kept under `id`."""
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.wfile.flush()
        period = int(q.get("ms", "1000")) / 1000.0
        conn = self.connection
        while True:
            readable, _, _ = select.select([conn], [], [], period)
            try:
                if readable and not conn.recv(1):
                    break
                if not readable:
                    conn.sendall(b"1\r\nx\r\n")
            except OSError:
                break
        with CLOSED_LOCK:
            CLOSED[q.get("id", "")] = time.time()
        self.close_connection = True

    def _endless(self, q):
        """A chunked body of `chunk` bytes a chunk with no end (up to `limit` bytes,
        then it ends properly)."""
        chunk = b"y" * int(q.get("chunk", "65536"))
        limit = int(q.get("limit", str(1 << 40)))
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Content-Type", "text/plain")
        self.end_headers()
        sent = 0
        frame = b"%x\r\n" % len(chunk) + chunk + b"\r\n"
        try:
            while sent < limit:
                self.wfile.write(frame)
                sent += len(chunk)
            self.wfile.write(b"0\r\n\r\n")
        except OSError:
            self.close_connection = True

    def log_message(self, *args):
        pass

    def _send(self, code, body=b"", headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _route(self):
        url = urlsplit(self.path)
        q = {k: v[0] for k, v in parse_qs(url.query).items()}
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        p = url.path
        if p == "/echo":
            out = {
                "method": self.command,
                "path": url.path,
                "query": url.query,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("utf-8", "replace"),
            }
            self._send(200, json.dumps(out).encode(), [("Content-Type", "application/json; charset=utf-8")])
        elif p == "/status":
            code = int(q.get("code", "200"))
            headers = [("Content-Type", "text/plain")]
            if code in (301, 302):
                headers.append(("Location", "/target"))
            self._send(code, b"status body", headers)
        elif p == "/cookies":
            self._send(200, b"ok", [("Set-Cookie", "a=1; Path=/"), ("Set-Cookie", "b=2"),
                                    ("X-Dup", "first"), ("X-Dup", "  second \t"),
                                    ("Content-Type", "text/plain")])
        elif p == "/gzip":
            text = ("compressed answer \u00e9 " * 50).encode()
            accept = self.headers.get("Accept-Encoding", "")
            if "gzip" in accept:
                self._send(200, gzip.compress(text), [("Content-Encoding", "gzip"),
                                                      ("Content-Type", "text/plain; charset=utf-8")])
            else:
                self._send(200, text, [("Content-Type", "text/plain; charset=utf-8")])
        elif p == "/deflate":
            text = b"deflated answer " * 40
            self._send(200, zlib.compress(text), [("Content-Encoding", "deflate"), ("Content-Type", "text/plain")])
        elif p == "/gbk":
            self._send(200, "\u4e2d\u6587".encode("gbk"), [("Content-Type", "text/plain; charset=GBK")])
        elif p == "/slow":
            time.sleep(int(q.get("ms", "1000")) / 1000.0)
            self._send(200, b"late", [("Content-Type", "text/plain")])
        elif p == "/drip":
            chunks = int(q.get("chunks", "100"))
            self.send_response(200)
            self.send_header("Content-Length", str(chunks))
            self.end_headers()
            try:
                for _ in range(chunks):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(int(q.get("ms", "100")) / 1000.0)
            except OSError:
                pass
        elif p == "/trickle":
            self._trickle(q)
        elif p == "/closed":
            with CLOSED_LOCK:
                when = CLOSED.get(q.get("id", ""))
            self._send(200, json.dumps({"closed": when}).encode(), [("Content-Type", "application/json")])
        elif p == "/endless":
            self._endless(q)
        elif p == "/size":
            n = int(q.get("n", "10240"))
            self._send(200, b"a" * n, [("Content-Type", "text/plain")])
        else:
            self._send(404, b"none", [("Content-Type", "text/plain")])

    do_GET = _route
    do_POST = _route


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 256

    def handle_error(self, request, client_address):
        pass  # clients that abort or time out are part of the tests


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
