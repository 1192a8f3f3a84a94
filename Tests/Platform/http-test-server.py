# The HTTPS client's peer: a loopback server (TLS with the test's certificate, or plain http on the
# address given) that echoes requests, redirects, answers too much or never answers. Below
# /chat/SCENARIO/ it is a chat-completions service of the OpenAI wire format (see chat()); each
# such request is noted as one JSON line in LOG.chat (its headers and body).
#   http-test-server.py tls CERT KEY PORT_FILE LOG
#   http-test-server.py plain ADDRESS PORT_FILE LOG
import http.server, json, os, sys, threading, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Support"))
import loopback_https  # noqa: E402

log_file = sys.argv[-1]
counts = {}
counts_lock = threading.Lock()


def completion(content, finish="stop", message=None):
    message = message if message is not None else {"role": "assistant", "content": content}
    return json.dumps({"model": "served-model", "choices": [{"index": 0, "finish_reason": finish,
                                                             "message": message}]}).encode()


def error(message, code=None):
    return json.dumps({"error": {"message": message, "type": "invalid_request_error", "code": code}}).encode()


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

    # The answer of a chat-completions scenario; `content` is the text of LOG.content when it exists
    # (a JSON list: one answer per request, the last one repeated).
    def chat(self, scenario, request):
        with counts_lock:
            count = counts.get(scenario, 0)
            counts[scenario] = count + 1
        content = "Formatted."
        if os.path.exists(log_file + ".content"):
            with open(log_file + ".content") as answers:
                listed = json.load(answers)
            content = listed[min(count, len(listed) - 1)]
        json_type = [("Content-Type", "application/json")]
        if scenario == "ok":
            self.answer(200, completion(content), json_type)
        elif scenario == "temperature" and "temperature" in request:
            self.answer(400, error("Unsupported parameter: 'Temperature' is not supported with this model."), json_type)
        elif scenario == "thinking" and "thinking" in request:
            self.answer(400, error("thinking.type: " + request["thinking"]["type"] + " is not supported"), json_type)
        elif scenario in ("temperature", "thinking"):
            self.answer(200, completion(content), json_type)
        elif scenario == "unauthorized":
            self.answer(401, error("Incorrect API key provided.", "invalid_api_key"), json_type)
        elif scenario == "quota":
            self.answer(429, error("You exceeded your current quota.", "quota_exceeded"), json_type)
        elif scenario == "busy":
            self.answer(429, b"slow down")
        elif scenario == "flaky" and count == 0:
            self.answer(500, error("The server had an error."), json_type)
        elif scenario == "flaky":
            self.answer(200, completion(content), json_type)
        elif scenario == "created":
            self.answer(201, completion(content), json_type)
        elif scenario == "length":
            self.answer(200, completion(content, finish="length"), json_type)
        elif scenario == "reasoning":
            self.answer(200, completion(None, message={"role": "assistant", "reasoning_content": "I think."}), json_type)
        elif scenario == "redirect":
            self.answer(307, b"", [("Location", "/chat/ok/v1/chat/completions")])
        elif scenario == "hang":
            time.sleep(60)
        elif scenario == "gated":  # answers once the test creates LOG.release (at most a minute later)
            deadline = time.time() + 60
            while not os.path.exists(log_file + ".release") and time.time() < deadline:
                time.sleep(0.05)
            self.answer(200, completion(content), json_type)
        elif scenario == "malformed":
            self.answer(200, b'{"choices": [', json_type)
        elif scenario == "deep":
            self.answer(200, b'{"choices":' + b"[" * 2000 + b"]" * 2000 + b"}", json_type)
        elif scenario == "huge":
            self.answer(200, b'{"choices":"' + b"x" * (20 * 1024 * 1024) + b'"}', json_type)
        else:
            self.answer(404, b"")

    def serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with open(log_file, "a") as log:
            log.write(self.command + " " + self.path + "\n")
        if self.path.startswith("/chat/"):
            with open(log_file + ".chat", "a") as log:
                log.write(json.dumps({"path": self.path, "headers": {k.lower(): v for k, v in self.headers.items()},
                                      "body": body.decode("utf-8", "replace")}) + "\n")
            request = json.loads(body) if body else {}
            self.chat(self.path.split("/")[2], request)
        elif self.path == "/echo":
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
