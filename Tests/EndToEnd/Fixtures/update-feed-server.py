#!/usr/bin/env python3
# A loopback HTTPS server for the updater's tests: serves the files of a folder, answers the feed
# with an entity tag and 304 for a matching If-None-Match, and counts the requests it saw.
# Usage: update-feed-server.py <folder> <certificate> <key> <port file>
import http.server, os, sys

folder, certificate, key, port_file = sys.argv[1:5]

class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        name = os.path.basename(self.path.split("?")[0])
        path = os.path.join(folder, name)
        with open(os.path.join(folder, "requests.log"), "a") as log:
            log.write(f"{self.path} if-none-match={self.headers.get('If-None-Match')} ua={self.headers.get('User-Agent')}\n")
        if not name or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = open(path, "rb").read()
        etag = '"' + str(len(data)) + "-" + str(int(os.stat(path).st_mtime_ns)) + '"'
        if self.headers.get("If-None-Match") == etag:
            self.send_response(304)
            self.send_header("ETag", etag)
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("ETag", etag)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../..", "Support"))
import loopback_https  # noqa: E402

loopback_https.serve(Handler, certificate, key, port_file)
