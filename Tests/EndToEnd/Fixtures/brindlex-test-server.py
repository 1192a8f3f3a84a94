#!/usr/bin/python3
# The dictation service of the tests: an OAuth 2.0 authorisation server and the /v1 API on
# http://127.0.0.1 that checks what the program sends as a strict service would.
#
#   brindlex-test-server.py <folder>
#
# It writes its port to <folder>/port and one JSON line per event to <folder>/events.jsonl. Before
# each request it reads <folder>/mode.json (when present) for the answers to give:
#   {"refresh": "member_deactivated" | "invalid_scope" | "unavailable",
#    "metadata": "other-issuer" | "issuer-path" | "http-elsewhere" | "huge" | "hang",
#    "callback": "no-iss" | "access_denied", "token": "bearer" | "no-refresh",
#    "dictation": [answer, ...]}
# where the n-th POST to /v1/dictations (counted from the last change of that list) gets answer n,
# the last one repeating: {"status": 200, "state": ..., "recognizedText": ...} (the other members
# go into the body as they stand), {"status": 422, "code": "..."}, {"status": 401, "description":
# "..."}, {"status": 503}, {"huge": true} (10 MB) or {"hang": true} (no answer for 120 s).
# Checks: RFC 8414 metadata; /authorize takes only the known client, a loopback redirect, S256,
# the resource, the scope and a state; /token checks the PKCE verifier (RFC 7636) and every DPoP
# proof (RFC 9449: the ES256 signature with the header's JWK, typ, htm, the exact htu, iat within
# 60 s, a jti never seen, ath only with an access token, the nonce it demanded) and binds the
# tokens to the key's thumbprint (RFC 7638); refresh tokens rotate; /revoke records what it got.
# /v1/dictations takes only a bound access token with a proof carrying its ath and a UUIDv7
# Idempotency-Key, and checks the body: a recording's base64 decodes, its SHA-256 matches and its
# durationMs agrees with soxi -D; each received recording is kept as received-<key>.wav.
import base64, hashlib, json, os, re, secrets, subprocess, sys, threading, time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import jwt
from cryptography.hazmat.primitives.asymmetric import ec

CLIENT_ID = "https://brindlex.varnoli.jp/oauth/clients/varnoli-mac.json"
SCOPE = "dictation:write identity:read"
folder = sys.argv[1]
lock = threading.Lock()
seen_jti = set()
nonce = secrets.token_urlsafe(16)
codes = {}      # code -> (challenge, redirect_uri, resource)
access = {}     # access token -> jkt
refresh = {}    # refresh token -> jkt (valid ones only)
origin = ""
dictations = {"list": None, "served": 0}
UUID7 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def event(kind, **fields):
    with lock, open(os.path.join(folder, "events.jsonl"), "a") as log:
        log.write(json.dumps(dict(event=kind, **fields)) + "\n")


def mode():
    try:
        with open(os.path.join(folder, "mode.json")) as f:
            return json.load(f)
    except FileNotFoundError:
        return {}


def thumbprint(jwk):
    canonical = json.dumps({k: jwk[k] for k in ("crv", "kty", "x", "y")}, separators=(",", ":"), sort_keys=True)
    return b64url(hashlib.sha256(canonical.encode()).digest())


def judge_proof(proof, method, url, token):
    """The JWK thumbprint of a valid proof, or raises ValueError with the reason."""
    if proof is None:
        raise ValueError("no DPoP header")
    header = jwt.get_unverified_header(proof)
    if header.get("typ") != "dpop+jwt" or header.get("alg") != "ES256":
        raise ValueError("typ or alg")
    jwk = header.get("jwk", {})
    if set(jwk) != {"crv", "kty", "x", "y"} or jwk["kty"] != "EC" or jwk["crv"] != "P-256":
        raise ValueError("jwk " + json.dumps(jwk))
    x = int.from_bytes(base64.urlsafe_b64decode(jwk["x"] + "=="), "big")
    y = int.from_bytes(base64.urlsafe_b64decode(jwk["y"] + "=="), "big")
    key = ec.EllipticCurvePublicNumbers(x, y, ec.SECP256R1()).public_key()
    claims = jwt.decode(proof, key=key, algorithms=["ES256"], options={"verify_aud": False})
    if claims.get("htm") != method:
        raise ValueError("htm " + str(claims.get("htm")))
    if claims.get("htu") != url:
        raise ValueError("htu " + str(claims.get("htu")) + " is not " + url)
    if abs(time.time() - claims.get("iat", 0)) > 60:
        raise ValueError("iat")
    with lock:
        if claims.get("jti") in seen_jti or not claims.get("jti"):
            raise ValueError("jti seen before")
        seen_jti.add(claims["jti"])
    expected_ath = b64url(hashlib.sha256(token.encode()).digest()) if token else None
    if claims.get("ath") != expected_ath:
        raise ValueError("ath")
    if claims.get("nonce") != nonce:
        raise NonceNeeded()
    return thumbprint(jwk)


class NonceNeeded(Exception):
    pass


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def form(self):
        length = int(self.headers.get("Content-Length", "0"))
        return dict(urllib.parse.parse_qsl(self.rfile.read(length).decode(), keep_blank_values=True))

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        event("request", method="GET", path=url.path)
        if url.path == "/.well-known/oauth-authorization-server":
            return self.metadata()
        if url.path == "/authorize":
            return self.authorize(query)
        if url.path == "/v1/me":
            return self.me()
        self.answer(404)

    def do_POST(self):
        path = urllib.parse.urlsplit(self.path).path
        if path == "/v1/dictations":
            event("request", method="POST", path=path)
            return self.dictation()
        fields = self.form()
        event("request", method="POST", path=path)
        if path == "/token":
            return self.token(fields)
        if path == "/revoke":
            event("revoked", token=fields.get("token"), hint=fields.get("token_type_hint"), client=fields.get("client_id"))
            with lock:
                refresh.pop(fields.get("token"), None)
            return self.answer(200)
        self.answer(404)

    def metadata(self):
        kind = mode().get("metadata")
        if kind == "hang":
            time.sleep(120)
            return
        if kind == "huge":
            return self.answer(200, b'{"issuer": "' + b"x" * (10 << 20) + b'"}', [("Content-Type", "application/json")])
        issuer = {"other-issuer": "http://localhost:1", "issuer-path": origin + "/tenant"}.get(kind, origin)
        token = "http://192.0.2.1/token" if kind == "http-elsewhere" else origin + "/token"
        self.answer(200, {"issuer": issuer, "authorization_endpoint": origin + "/authorize?tenant=a+b",
                          "token_endpoint": token, "revocation_endpoint": origin + "/revoke",
                          "authorization_response_iss_parameter_supported": True},
                    [("Content-Type", "application/json")])

    def authorize(self, q):
        problems = []
        if q.get("tenant") != "a+b":
            problems.append("the endpoint's own query was lost")
        if q.get("response_type") != "code" or q.get("client_id") != CLIENT_ID:
            problems.append("client")
        redirect = urllib.parse.urlsplit(q.get("redirect_uri", ""))
        if redirect.scheme != "http" or redirect.hostname != "127.0.0.1" or redirect.path != "/varnoli/callback":
            problems.append("redirect_uri " + q.get("redirect_uri", ""))
        if q.get("code_challenge_method") != "S256" or len(q.get("code_challenge", "")) != 43:
            problems.append("pkce")
        if q.get("resource") != origin + "/v1" or q.get("scope") != SCOPE or not q.get("state"):
            problems.append("resource, scope or state")
        if problems:
            event("authorize refused", problems=problems)
            return self.answer(400, {"error": "invalid_request"})
        back = {"state": q["state"], "iss": origin}
        callback = mode().get("callback")
        if callback == "access_denied":
            back["error"] = "access_denied"
        else:
            code = secrets.token_urlsafe(24)
            with lock:
                codes[code] = (q["code_challenge"], q["redirect_uri"], q["resource"])
            back["code"] = code
        if callback == "no-iss":
            del back["iss"]
        event("authorized")
        self.answer(302, b"", [("Location", q["redirect_uri"] + "?" + urllib.parse.urlencode(back))])

    def demand_nonce(self, status, www=None):
        event("nonce demanded")
        headers = [("DPoP-Nonce", nonce), ("Content-Type", "application/json")]
        if www:
            headers.append(("WWW-Authenticate", www))
        self.answer(status, {"error": "use_dpop_nonce"}, headers)

    def token(self, f):
        try:
            jkt = judge_proof(self.headers.get("DPoP"), "POST", origin + "/token", None)
        except NonceNeeded:
            return self.demand_nonce(400)
        except Exception as e:
            event("proof rejected", reason=str(e))
            return self.answer(400, {"error": "invalid_dpop_proof", "error_description": str(e)})
        event("proof accepted", path="/token", jkt=jkt)
        if f.get("client_id") != CLIENT_ID or f.get("resource") != origin + "/v1":
            return self.answer(400, {"error": "invalid_client"})
        if f.get("grant_type") == "authorization_code":
            with lock:
                challenge, redirect, resource = codes.pop(f.get("code"), (None, None, None))
            if challenge is None or f.get("redirect_uri") != redirect:
                return self.answer(400, {"error": "invalid_grant"})
            if b64url(hashlib.sha256(f.get("code_verifier", "").encode()).digest()) != challenge:
                event("pkce failed")
                return self.answer(400, {"error": "invalid_grant", "error_description": "pkce"})
            event("pkce verified")
        elif f.get("grant_type") == "refresh_token":
            kind = mode().get("refresh")
            if kind == "member_deactivated":
                return self.answer(400, {"error": "invalid_grant", "error_description": "member_deactivated"})
            if kind == "invalid_scope":
                return self.answer(400, {"error": "invalid_scope"})
            if kind == "unavailable":
                return self.answer(503)
            with lock:
                bound = refresh.pop(f.get("refresh_token"), None)
            if bound != jkt:
                event("refresh refused", bound=bound, jkt=jkt)
                return self.answer(400, {"error": "invalid_grant"})
            event("refreshed", old=f.get("refresh_token"), key=self.headers.get("Idempotency-Key"))
        else:
            return self.answer(400, {"error": "unsupported_grant_type"})
        tokens = {"access_token": secrets.token_urlsafe(24), "token_type": "DPoP", "expires_in": 3600,
                  "refresh_token": secrets.token_urlsafe(24), "scope": SCOPE}
        kind = mode().get("token")
        if kind == "bearer":
            tokens["token_type"] = "Bearer"
        elif kind == "no-refresh":
            del tokens["refresh_token"]
        with lock:
            access[tokens["access_token"]] = jkt
            if "refresh_token" in tokens:
                refresh[tokens["refresh_token"]] = jkt
        event("issued", refresh=tokens.get("refresh_token"), jkt=jkt)
        self.answer(200, tokens, [("Content-Type", "application/json"), ("Cache-Control", "no-store")])

    def me(self):
        authorization = self.headers.get("Authorization", "")
        if not authorization.startswith("DPoP "):
            event("me refused", reason="scheme")
            return self.answer(401, b"", [("WWW-Authenticate", 'DPoP error="invalid_token"')])
        token = authorization[5:]
        try:
            jkt = judge_proof(self.headers.get("DPoP"), "GET", origin + "/v1/me", token)
        except NonceNeeded:
            return self.demand_nonce(401, 'DPoP error="use_dpop_nonce"')
        except Exception as e:
            event("proof rejected", reason=str(e))
            return self.answer(401, b"", [("WWW-Authenticate", 'DPoP error="invalid_dpop_proof"')])
        with lock:
            bound = access.get(token)
        if bound is None or bound != jkt:
            event("me refused", reason="token not bound to this key")
            return self.answer(401, b"", [("WWW-Authenticate", 'DPoP error="invalid_token"')])
        event("proof accepted", path="/v1/me", jkt=jkt)
        self.answer(200, {"member": {"displayName": "Aiko Tanaka"}, "tenant": {"displayName": "Kumo & Co"}},
                    [("Content-Type", "application/json")])


    def bound_token(self, method, path):
        """The access token when the request carries a valid one with its proof; else answers."""
        authorization = self.headers.get("Authorization", "")
        if not authorization.startswith("DPoP "):
            event("dictation refused", reason="scheme")
            self.answer(401, b"", [("WWW-Authenticate", 'DPoP error="invalid_token"')])
            return None
        token = authorization[5:]
        try:
            jkt = judge_proof(self.headers.get("DPoP"), method, origin + path, token)
        except NonceNeeded:
            self.demand_nonce(401, 'DPoP error="use_dpop_nonce"')
            return None
        except Exception as e:
            event("proof rejected", reason=str(e))
            self.answer(401, b"", [("WWW-Authenticate", 'DPoP error="invalid_dpop_proof"')])
            return None
        with lock:
            bound = access.get(token)
        if bound is None or bound != jkt:
            event("dictation refused", reason="token not bound to this key")
            self.answer(401, b"", [("WWW-Authenticate", 'DPoP error="invalid_token"')])
            return None
        return token

    def judge_body(self, raw, key):
        """What is wrong with a dictation body, or None; keeps a recording as received-<key>.wav."""
        body = json.loads(raw)
        if list(body)[:2] != ["input", "spokenLanguage"] or list(body)[-1] != "terms":
            return "member order " + ",".join(body)
        if body["spokenLanguage"] not in ("ja", "en"):
            return "spokenLanguage"
        source = body["input"]
        if source["kind"] == "audio":
            wav = base64.b64decode(source["audio"], validate=True)
            if hashlib.sha256(wav).hexdigest() != source["sha256"]:
                return "sha256"
            kept = os.path.join(folder, "received-%s.wav" % key)
            with open(kept, "wb") as f:
                f.write(wav)
            seconds = subprocess.run(["soxi", "-D", kept], capture_output=True, text=True)
            if seconds.returncode == 0 and abs(float(seconds.stdout) * 1000 - source["durationMs"]) > 1:
                return "durationMs %s against soxi %s" % (source["durationMs"], seconds.stdout.strip())
        elif source["kind"] != "text" or not isinstance(source.get("text"), str):
            return "input kind"
        for term in body["terms"]:
            if set(term) != {"spoken", "written"}:
                return "terms"
        return None

    def dictation(self):
        raw = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.bound_token("POST", "/v1/dictations") is None:
            return
        key = self.headers.get("Idempotency-Key", "")
        if not UUID7.match(key) or self.headers.get("Content-Type") != "application/json":
            event("dictation refused", reason="key or type", key=key)
            return self.answer(400, {"error": {"code": "bad_request"}})
        try:
            problem = self.judge_body(raw, key)
        except Exception as e:
            problem = "body: %r" % e
        if problem:
            event("dictation refused", reason=problem, key=key)
            return self.answer(400, {"error": {"code": "bad_body"}})
        script = mode().get("dictation") or [{"status": 200, "state": "completed", "recognizedText": "hello"}]
        with lock:
            if script != dictations["list"]:
                dictations["list"], dictations["served"] = script, 0
            answer = script[min(dictations["served"], len(script) - 1)]
            dictations["served"] += 1
        event("dictation", key=key, body_sha256=hashlib.sha256(raw).hexdigest(), body=json.loads(raw), answer=answer)
        if answer.get("hang"):
            time.sleep(120)
            return
        if answer.get("huge"):
            return self.answer(200, b'{"id": "' + b"x" * (10 << 20) + b'", "state": "completed"}')
        status = answer.get("status", 200)
        if status == 200:
            result = {"id": "d-" + key[:8]}
            result.update({k: v for k, v in answer.items() if k != "status"})
            return self.answer(200, result, [("Content-Type", "application/json")])
        if status == 401:
            challenge = 'DPoP error="invalid_token", error_description="%s"' % answer.get("description", "expired")
            return self.answer(401, b"", [("WWW-Authenticate", challenge)])
        if "code" in answer:
            return self.answer(status, {"error": {"code": answer["code"]}}, [("Content-Type", "application/json")])
        self.answer(status)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
origin = "http://127.0.0.1:%d" % server.server_address[1]
with open(os.path.join(folder, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
server.serve_forever()
