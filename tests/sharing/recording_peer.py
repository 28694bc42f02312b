#!/usr/bin/env python3
"""An HTTP peer that records every request and answers as a script says.

  recording_peer.py SCRIPT LOG

Prints "port N" on a line of its own once it listens on 127.0.0.1. Each
request is appended to LOG as one JSON line: {"method", "target",
"headers": [[name, value], ...] in the order received, "body_hex"}. The reply comes from SCRIPT, a JSON object read afresh for
each request, keyed by the path without its query: {"status", "headers":
[[name, value], ...], "body_hex"}; a path it lacks is answered 404 with an
empty body.
"""
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SCRIPT, LOG = sys.argv[1], sys.argv[2]
LOG_LOCK = threading.Lock()


class Recorder(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def __getattr__(self, name):
        # Any method token at all is recorded and answered.
        if name.startswith("do_"):
            return self.answer
        raise AttributeError(name)

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        record = {
            "method": self.command,
            "target": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body_hex": body.hex(),
        }
        with LOG_LOCK, open(LOG, "a", encoding="utf-8") as log:
            log.write(json.dumps(record) + "\n")
        with open(SCRIPT, encoding="utf-8") as f:
            routes = json.load(f)
        reply = routes.get(self.path.split("?", 1)[0], {"status": 404, "headers": [], "body_hex": ""})
        payload = bytes.fromhex(reply.get("body_hex", ""))
        self.send_response(reply["status"])
        for name, value in reply.get("headers", []):
            self.send_header(name, value)
        if reply["status"] not in (204, 304):
            self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if reply["status"] not in (204, 304):
            self.wfile.write(payload)


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
    print(f"port {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
