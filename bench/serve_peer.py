#!/usr/bin/python3
"""The peers dcc-serve is measured against: a Python HTTP service answering
POST /v1/validate with the findings of a schema check, either in process with
xmlschema (each release's schema loaded once) or by spawning
`xmllint --noout --schema` per request.

Usage: serve_peer.py xmlschema|xmllint PORT RELEASE=SCHEMA...
"""
import json
import re
import subprocess
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

kind, port = sys.argv[1], int(sys.argv[2])
schemas = dict(argument.split("=", 1) for argument in sys.argv[3:])
if kind == "xmlschema":
    import xmlschema
    loaded = {release: xmlschema.XMLSchema(path) for release, path in schemas.items()}

VERSION = re.compile(rb'schemaVersion="([^"]+)"')


class Validate(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        release = VERSION.search(body).group(1).decode()
        if kind == "xmlschema":
            findings = [str(error.reason) for error in loaded[release].iter_errors(body.decode())]
        else:
            done = subprocess.run(["xmllint", "--noout", "--schema", schemas[release], "-"],
                                  input=body, capture_output=True)
            findings = [line for line in done.stderr.decode().splitlines() if "validates" not in line]
        answer = json.dumps({"release": release, "findings": findings}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *arguments):
        pass


ThreadingHTTPServer(("127.0.0.1", port), Validate).serve_forever()
