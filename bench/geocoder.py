#!/usr/bin/env python3
"""A loopback geocoder for the benchmarks: speaks the search API the map page
uses (GET /search?q=...&format=jsonv2&limit=1), answers every search after a
fixed delay with one place somewhere in Poland, and logs the time each request
arrived (seconds since the epoch, then the query), one line per request.

    bench/geocoder.py --port 0 --delay-ms 20 --log requests.log --port-file port
"""
import argparse
import hashlib
import http.server
import json
import socketserver
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Head and body go out as two writes; without this the second waits for
    # the client's delayed acknowledgement (some 40 ms).
    disable_nagle_algorithm = True

    def log_message(self, fmt, *args):
        pass

    def cors(self):
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Cache-Control", "no-store")

    def do_OPTIONS(self):
        self.send_response(204)
        self.cors()
        self.send_header("Access-Control-Allow-Methods", "GET, OPTIONS")
        self.send_header("Access-Control-Allow-Headers", "*")
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        arrived = time.time()
        url = urllib.parse.urlsplit(self.path)
        if url.path != "/search":
            body = b"Not found"
            self.send_response(404)
            self.cors()
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        q = urllib.parse.parse_qs(url.query).get("q", [""])[0]
        with self.server.log_lock:
            self.server.log.write("%.6f\t%s\n" % (arrived, q))
            self.server.log.flush()
        time.sleep(self.server.delay)
        h = hashlib.sha1(q.encode("utf-8")).digest()
        lat = 49.1 + h[0] / 255.0 * 5.6
        lon = 14.2 + h[1] / 255.0 * 9.8
        body = json.dumps([{"place_id": 1, "lat": "%.7f" % lat, "lon": "%.7f" % lon,
                            "display_name": q}]).encode("utf-8")
        self.send_response(200)
        self.cors()
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--delay-ms", type=float, default=20)
    p.add_argument("--log", required=True)
    p.add_argument("--port-file")
    a = p.parse_args()
    server = Server(("127.0.0.1", a.port), Handler)
    server.delay = a.delay_ms / 1000.0
    server.log = open(a.log, "w", encoding="utf-8")
    server.log_lock = threading.Lock()
    if a.port_file:
        with open(a.port_file + ".tmp", "w") as f:
            f.write(str(server.server_address[1]))
        import os
        os.replace(a.port_file + ".tmp", a.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
