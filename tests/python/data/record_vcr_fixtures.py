"""Re-records the VCR-style fixtures of this directory with vcrpy.

The fixtures are cassettes written by a pure-Python record-and-replay tool,
kept so that the tests can check that such files load. The tests only read
the committed files; vcrpy is needed only to record them again:

    python3 -m venv /tmp/vcr-venv && /tmp/vcr-venv/bin/pip install vcrpy
    /tmp/vcr-venv/bin/python tests/python/data/record_vcr_fixtures.py

A local http.server on 127.0.0.1 answers every request with fixed content
(fixed Date and Server headers, gzip without a time stamp), so recording
twice gives the same files.
"""
import gzip
import http.server
import json
import os
import threading
import urllib.request

import vcr

HERE = os.path.dirname(os.path.abspath(__file__))
PORT = int(os.environ.get("FIXTURE_PORT", "38123"))
BASE = f"http://127.0.0.1:{PORT}"

# Bytes that are not UTF-8 text, with every byte value once.
BINARY_PAYLOAD = bytes(range(256))
UNICODE_TEXT = "h\u00e9llo w\u00f6rld \u2713 \u65e5\u672c\u8a9e \U0001f600\n"
JSON_DOC = {"user": "ada", "roles": ["admin", "dev"], "active": True, "count": 3}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return "fixture-server/1.0"

    def date_time_string(self, timestamp=None):
        return "Mon, 06 May 2024 10:00:00 GMT"

    def log_message(self, *args):
        pass

    def _send(self, status, headers, body=b""):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def do_GET(self):
        if self.path == "/gzip-json":
            body = gzip.compress(json.dumps(JSON_DOC).encode(), mtime=0)
            self._send(200, [("Content-Type", "application/json"),
                             ("Content-Encoding", "gzip")], body)
        elif self.path == "/binary":
            self._send(200, [("Content-Type", "application/octet-stream")], BINARY_PAYLOAD)
        elif self.path == "/cookies":
            self._send(200, [("Content-Type", "text/plain"),
                             ("Set-Cookie", "a=1; Path=/"),
                             ("Set-Cookie", "b=2; Path=/"),
                             ("X-Trace", "first"),
                             ("X-Trace", "second")], b"two cookies")
        elif self.path == "/unicode":
            self._send(200, [("Content-Type", "text/plain; charset=utf-8")],
                       UNICODE_TEXT.encode("utf-8"))
        elif self.path == "/empty":
            self._send(204, [])
        elif self.path == "/redirect":
            self._send(302, [("Location", "/unicode")])
        else:
            self._send(404, [("Content-Type", "text/plain")], b"not found")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        data = self.rfile.read(length)
        self._send(201, [("Content-Type", "application/json")], data)


def fetch(path, data=None, headers=None):
    req = urllib.request.Request(BASE + path, data=data, headers=headers or {})
    with urllib.request.urlopen(req) as resp:
        return resp.read()


def main():
    server = http.server.HTTPServer(("127.0.0.1", PORT), Handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        recorder = vcr.VCR(record_mode="all", decode_compressed_response=False)
        jobs = {
            "vcrpy_gzip_binary.yaml": [("/gzip-json", None, {"Accept-Encoding": "gzip"}),
                                       ("/binary", None, None)],
            "vcrpy_headers_text.yaml": [("/cookies", None, None),
                                        ("/unicode", None, {"Accept-Language": "de"}),
                                        ("/empty", None, None)],
            "vcrpy_redirect_post.yaml": [("/redirect", None, None),
                                         ("/echo", json.dumps({"name": "ada"}).encode(),
                                          {"Content-Type": "application/json"})],
        }
        for name, requests in jobs.items():
            path = os.path.join(HERE, name)
            if os.path.exists(path):
                os.remove(path)
            with recorder.use_cassette(path):
                for target, data, headers in requests:
                    fetch(target, data, headers)
            print("recorded", name)
    finally:
        server.shutdown()
        server.server_close()


if __name__ == "__main__":
    main()
