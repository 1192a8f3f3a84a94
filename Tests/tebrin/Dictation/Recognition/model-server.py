#!/usr/bin/env python3
# A loopback HTTPS server for the model downloads' tests. Serves the files of a folder with an
# entity tag, honours "Range: bytes=N-" (and If-Range), and misbehaves on request through the
# query of the address, for requests without a Range only:
#   stall=N    send N bytes of the body, then nothing more
#   truncate=N send N bytes of the body, then close the connection
#   status=N   answer with that status and no body
#   claim=N    announce a body of N bytes
#   headers=N  send N extra headers
# A file "<name>.rate" beside a served file holds bytes per second: the body is sent no faster.
# Files are streamed from disk, so large (sparse) files cost no memory.
# Every request is appended to requests.log as "<path> range=<Range> if-range=<If-Range>".
# Usage: model-server.py <folder> <certificate> <key> <port file>
import http.server, os, ssl, sys, time, urllib.parse

folder, certificate, key, port_file = sys.argv[1:5]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = {k: int(v[0]) for k, v in urllib.parse.parse_qs(url.query).items()}
        ranged = self.headers.get("Range")
        with open(os.path.join(folder, "requests.log"), "a") as log:
            log.write(f"{url.path} range={ranged} if-range={self.headers.get('If-Range')}\n")
        path = os.path.join(folder, os.path.basename(url.path))
        if "status" in query and not ranged:
            return self.empty(query["status"])
        if not os.path.isfile(path):
            return self.empty(404)
        size = os.path.getsize(path)
        etag = '"' + str(size) + "-" + str(os.stat(path).st_mtime_ns) + '"'
        start = 0
        if ranged and ranged.startswith("bytes=") and ranged.endswith("-"):
            if self.headers.get("If-Range") in (None, etag):
                start = int(ranged[6:-1])
        if start >= size and start > 0:
            return self.empty(416)
        self.send_response(206 if start else 200)
        self.send_header("ETag", etag)
        if start:
            self.send_header("Content-Range", f"bytes {start}-{size - 1}/{size}")
        for i in range(query.get("headers", 0) if not ranged else 0):
            self.send_header(f"X-Filler-{i}", "x" * 100)
        self.send_header("Content-Length", str(query.get("claim", size - start) if not ranged else size - start))
        self.end_headers()
        rate = int(open(path + ".rate").read()) if os.path.isfile(path + ".rate") else 0
        try:
            with open(path, "rb") as body:
                body.seek(start)
                if "stall" in query and not ranged:
                    self.wfile.write(body.read(query["stall"]))
                    self.wfile.flush()
                    time.sleep(120)
                elif "truncate" in query and not ranged:
                    self.wfile.write(body.read(query["truncate"]))
                    self.wfile.flush()
                    self.close_connection = True
                else:
                    self.send_file(body, rate)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    def send_file(self, body, rate):
        chunk = min(rate, 1 << 20) if rate else 1 << 20
        while True:
            block = body.read(chunk)
            if not block:
                return
            self.wfile.write(block)
            if rate:
                self.wfile.flush()
                time.sleep(len(block) / rate)

    def empty(self, status):
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../..", "Support"))
import loopback_https  # noqa: E402

loopback_https.serve(Handler, certificate, key, port_file)
