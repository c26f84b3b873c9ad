#!/usr/bin/env python3
"""A stand-in for the web service's upload grant and its object storage, on 127.0.0.1.

The bench app asks GRANT_URL for a signed upload form and posts the standard package to
the "host" of that grant as a browser form upload. This server plays both parts so the
whole migration works on a machine with no web service:

    GET  /grant?file=NAME  -> {"host", "accessid", "policy", "signature", "dir", "fileName"}
    POST /upload           -> checks the form and its signature, stores the file under
                              STORAGE_DIR/<key>, answers success_action_status (200)

    python3 scripts/demo_storage.py [--port 8917] [--dir build/demo-storage]

The signing key is made at start and never leaves the process. The end-to-end tests use
the same classes with their own checks (tests/e2e/test_journey.py).
"""
import argparse
import base64
import datetime
import hashlib
import hmac
import http.server
import json
import os
import quopri
import secrets
import threading
import urllib.parse
import uuid

FORM_ORDER = ["name", "OSSAccessKeyId", "policy", "signature", "success_action_status", "key", "file"]


def parse_multipart(content_type, body):
    """The parts of a multipart/form-data body, in order: [{"name", "filename", "headers", "value"}]."""
    params = dict(p.strip().split("=", 1) for p in content_type.split(";")[1:] if "=" in p)
    boundary = params.get("boundary", "").strip('"').encode()
    if not boundary:
        raise ValueError("no boundary in " + content_type)
    parts = []
    for chunk in body.split(b"--" + boundary)[1:]:
        if chunk.startswith(b"--"):
            break
        chunk = chunk[2:] if chunk.startswith(b"\r\n") else chunk
        head, _, value = chunk.partition(b"\r\n\r\n")
        if value.endswith(b"\r\n"):
            value = value[:-2]
        headers = {}
        for line in head.decode("utf-8", "replace").split("\r\n"):
            if ":" in line:
                k, v = line.split(":", 1)
                headers[k.strip().lower()] = v.strip()
        disposition = dict(
            (k.strip(), v.strip().strip('"'))
            for k, _, v in (p.partition("=") for p in headers.get("content-disposition", "").split(";")[1:]))
        if headers.get("content-transfer-encoding", "").lower() == "quoted-printable":
            value = quopri.decodestring(value)
        parts.append({"name": disposition.get("name"), "filename": disposition.get("filename"),
                      "headers": headers, "value": value})
    return parts


class Storage:
    """Grants and received uploads; thread-safe. `uploads` lists what was stored."""

    def __init__(self, root, port):
        self.root = root
        self.port = port
        self.access_id = "velmora-demo"
        self._key = secrets.token_bytes(32)
        self._lock = threading.Lock()
        self.uploads = []

    def grant(self, file_name):
        expires = (datetime.datetime.utcnow() + datetime.timedelta(minutes=30)).strftime("%Y-%m-%dT%H:%M:%S.000Z")
        prefix = "ledgers/%s/" % datetime.date.today().strftime("%Y%m%d")
        policy = base64.b64encode(json.dumps({
            "expiration": expires,
            "conditions": [["starts-with", "$key", prefix], ["content-length-range", 0, 1 << 30]],
        }).encode()).decode()
        return {"host": "http://127.0.0.1:%d/upload" % self.port, "accessid": self.access_id, "policy": policy,
                "signature": self.sign(policy), "dir": prefix, "fileName": uuid.uuid4().hex,
                "requested": file_name}

    def sign(self, policy):
        return base64.b64encode(hmac.new(self._key, policy.encode(), hashlib.sha1).digest()).decode()

    def check(self, parts):
        """Answers (status, reason) for a posted form; stores the file when it is sound."""
        names = [p["name"] for p in parts]
        if names != FORM_ORDER:
            return 400, "form parts %s" % names
        form = {p["name"]: p for p in parts}
        text = {k: form[k]["value"].decode("utf-8") for k in FORM_ORDER if k != "file"}
        if text["OSSAccessKeyId"] != self.access_id:
            return 403, "unknown access key id"
        if not hmac.compare_digest(self.sign(text["policy"]), text["signature"]):
            return 403, "signature does not match the policy"
        conditions = json.loads(base64.b64decode(text["policy"]))["conditions"]
        prefix = conditions[0][2]
        key = text["key"]
        if not key.startswith(prefix) or ".." in key or key.startswith("/"):
            return 403, "key outside the granted folder"
        path = os.path.join(self.root, key)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(form["file"]["value"])
        with self._lock:
            self.uploads.append({"key": key, "path": path, "name": text["name"], "parts": parts,
                                 "data": form["file"]["value"]})
        return int(text["success_action_status"] or 204), "stored"


def make_handler(storage, log=None):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, fmt, *args):
            if log:
                log(fmt % args)

        def _send(self, code, body, ctype="application/json; charset=utf-8"):
            data = body.encode() if isinstance(body, str) else body
            self.send_response(code)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            url = urllib.parse.urlparse(self.path)
            if url.path != "/grant":
                self._send(404, '{"error":"not found"}')
                return
            q = urllib.parse.parse_qs(url.query)
            self._send(200, json.dumps(storage.grant(q.get("file", [""])[0])))

        def do_POST(self):
            if urllib.parse.urlparse(self.path).path != "/upload":
                self._send(404, '{"error":"not found"}')
                return
            body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
            try:
                status, reason = storage.check(parse_multipart(self.headers.get("Content-Type", ""), body))
            except (ValueError, KeyError, IndexError) as e:
                status, reason = 400, "malformed form: %s" % e
            if log:
                log("upload: %d %s" % (status, reason))
            self._send(status, "<Result>%s</Result>" % reason, "application/xml")

    return Handler


def serve(port, root, log=None):
    """Starts the server in a thread; returns (server, storage)."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), None)
    storage = Storage(root, server.server_address[1])
    server.RequestHandlerClass = make_handler(storage, log)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, storage


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--port", type=int, default=8917)
    ap.add_argument("--dir", default=os.path.join("build", "demo-storage"))
    a = ap.parse_args()
    server, _ = serve(a.port, os.path.abspath(a.dir), log=lambda m: print("demo storage:", m, flush=True))
    print("demo storage: grants at http://127.0.0.1:%d/grant, files under %s" % (server.server_address[1],
                                                                                os.path.abspath(a.dir)), flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
