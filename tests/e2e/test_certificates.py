#!/usr/bin/env python3
"""End-to-end: a page on an HTTPS server with a self-signed certificate loads only when
"security.ignoreCertificateErrors" is true."""
import http.server
import os
import ssl
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velmora_e2e  # noqa: E402
from velmora_e2e import Harness  # noqa: E402

APP_DIR = None
PAGE = b"""<!doctype html><meta charset="utf-8"><title>tls</title>"""


class _Page(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        self.server.served.set()  # the request only arrives when the browser accepted the certificate
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)


def https_server(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                    "/CN=127.0.0.1", "-keyout", key, "-out", cert], check=True, capture_output=True)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Page)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    server.daemon_threads = True
    server.served = threading.Event()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Certificates(unittest.TestCase):
    def run_with(self, ignore):
        with Harness(APP_DIR) as h:
            server = https_server(h.tmp)
            try:
                url = "https://127.0.0.1:%d/page.html" % server.server_address[1]
                cfg = {"productName": "tls", "url": {"bench": url}}
                if ignore:
                    cfg["security"] = {"ignoreCertificateErrors": True}
                proc = h.start(h.make_app(cfg))
                try:
                    return server.served.wait(15)
                finally:
                    h.stop(proc)
            finally:
                server.shutdown()
                server.server_close()

    def test_self_signed_certificate_fails_unless_ignored(self):
        self.assertFalse(self.run_with(ignore=False))
        self.assertTrue(self.run_with(ignore=True))


if __name__ == "__main__":
    velmora_e2e.run_tests(globals())
