# The HTTPS client's peer: a loopback server (TLS with the test's certificate, or plain http on the
# address given) that echoes requests, redirects, answers too much or never answers.
#   http-test-server.py tls CERT KEY PORT_FILE LOG
#   http-test-server.py plain ADDRESS PORT_FILE LOG
import http.server, json, os, sys, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
import loopback_https  # noqa: E402

log_file = sys.argv[-1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with open(log_file, "a") as log:
            log.write(self.command + " " + self.path + "\n")
        if self.path == "/echo":
            echo = {"method": self.command, "body": body.decode("utf-8", "replace"),
                    "headers": {k.lower(): v for k, v in self.headers.items()}}
            self.answer(200, json.dumps(echo).encode(), [("Content-Type", "application/json")])
        elif self.path == "/redirect":
            self.answer(302, b"", [("Location", "/echo")])
        elif self.path.startswith("/bytes/"):
            self.answer(200, b"x" * int(self.path[len("/bytes/"):]))
        elif self.path == "/hang":
            time.sleep(60)
        else:
            self.answer(404, b"")

    do_GET = do_POST = do_DELETE = do_PUT = serve


if sys.argv[1] == "tls":
    loopback_https.serve(Handler, sys.argv[2], sys.argv[3], sys.argv[4])
else:
    server = http.server.ThreadingHTTPServer((sys.argv[2], 0), Handler)
    server.daemon_threads = True
    port_file = sys.argv[3]
    with open(port_file + ".tmp", "w") as out:
        out.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()
