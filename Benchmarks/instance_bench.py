#!/usr/bin/env python3
"""The running instance measured as a user meets it: the real varnoli under a private X server
with private folders, driven by xclip and curl.

  copy      a copy made with xclip until its row is in history.jsonl (p50, p90, max); the
            reference is the watcher's fallback poll
  memory    resident memory (VmRSS) of an instance that loaded 10,000 text rows, after 100 and
            after 1,000 API searches, beside an empty instance's
"""
import argparse
import hashlib
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import uuid

POLL_INTERVAL_MS = 200  # the watcher's fallback poll


def text_row(i, text):
    cid = "sha256:" + hashlib.sha256(b"text\0" + text.encode()).hexdigest()
    ts = 1_760_000_000_000 + i * 1000
    return {"kind": "text", "tsms": ts, "cid": cid, "owner": "5f0c6a52-1f0b-4b8a-9d53-0e6f3c2a7d11",
            "text": text, "app": "Terminal", "bundleId": "org.gnome.Terminal", "firstTsms": ts - 60_000,
            "copyCount": 2, "uid": str(uuid.UUID(int=i + 1))}


def words(i):
    pool = ["clipboard", "history", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "日本語",
            "テキスト", "copy", "paste", "meeting", "notes", "release", "build", "varnoli"]
    text = ""
    k = i * 7919
    while len(text.encode()) < 72:
        k = (k * 1103515245 + 12345) % 2**31
        text += pool[k % len(pool)] + " "
    if i % 100 == 0:
        text += "token ghp_R2d9Kq7Lx4Vm8Tz1Nb6Wc3Hj5Ys0Pf2Ga7Eu "
    return text + str(i)


class Instance:
    """varnoli started bare on its own display and folders; stopped at the end."""

    def __init__(self, varnoli, rows=0):
        self.dir = tempfile.mkdtemp(prefix="varnoli-perf-")
        self.home = os.path.join(self.dir, "home")
        os.makedirs(self.home, mode=0o700)
        os.makedirs(os.path.join(self.dir, "config", "varnoli"))
        with open(os.path.join(self.dir, "config", "varnoli", "jp.varnoli.app.json"), "w") as f:
            json.dump({"apiEnabled": True, "historyMaxCount": 10000}, f)
        if rows:
            with open(os.path.join(self.home, "history.jsonl"), "w") as f:
                for i in range(rows):
                    f.write(json.dumps(text_row(i, words(i)), ensure_ascii=False, separators=(",", ":")) + "\n")
        self.display = ":%d" % (200 + os.getpid() % 500)
        self.xvfb = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env = dict(os.environ, DISPLAY=self.display, TEBRIN_HOME=self.home,
                        XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                        XDG_DATA_HOME=os.path.join(self.dir, "data"),
                        XDG_STATE_HOME=os.path.join(self.dir, "state"),
                        XDG_CACHE_HOME=os.path.join(self.dir, "cache"),
                        VARNOLI_LOG_DIR=os.path.join(self.dir, "logs"), TEBRIN_IGNORE_KEYCHAIN="1",
                        QT_QPA_PLATFORM="xcb")
        self.wait(lambda: subprocess.run(["xdpyinfo", "-display", self.display], stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL).returncode == 0
                  if shutil.which("xdpyinfo") else os.path.exists("/tmp/.X11-unix/X" + self.display[1:]))
        self.process = subprocess.Popen([varnoli], env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.socket = os.path.join(self.home, "api.sock")
        self.wait(lambda: self.get("/healthz") is not None)
        self.clients = []

    @staticmethod
    def wait(condition, seconds=20, step=0.01):
        deadline = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > deadline:
                raise RuntimeError("timed out")
            time.sleep(step)

    def get(self, path):
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.connect(self.socket)
                s.sendall(("GET %s HTTP/1.1\r\nConnection: close\r\n\r\n" % path).encode())
                data = b""
                while chunk := s.recv(65536):
                    data += chunk
                return data
        except OSError:
            return None

    def history(self):
        try:
            with open(os.path.join(self.home, "history.jsonl"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def copy(self, text):
        """xclip owns the clipboard with this text until the next copy."""
        client = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING"],
                                  env=self.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        client.stdin.write(text.encode())
        client.stdin.close()
        self.clients.append(client)

    def rss_kib(self):
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def close(self):
        for client in self.clients:
            client.kill()
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def copy_latency(varnoli, count):
    instance = Instance(varnoli)
    try:
        time.sleep(0.5)
        latencies = []
        for i in range(count):
            marker = "perf copy %d %s" % (i, uuid.uuid4().hex)
            needle = json.dumps(marker)[1:-1].encode()
            start = time.monotonic()
            instance.copy(marker)
            instance.wait(lambda: needle in instance.history(), 10, 0.0005)
            latencies.append((time.monotonic() - start) * 1000)
            # The next copy starts between two polls at a random phase, as copies do.
            time.sleep(0.05 + (i * 37 % 100) / 1000)
        latencies.sort()
        print("copy until in history.jsonl (xclip, %d copies): p50 %.1f ms, p90 %.1f ms, max %.1f ms"
              % (count, statistics.median(latencies), latencies[int(len(latencies) * 0.9)], latencies[-1]))
        print("  reference, the fallback poll alone: p50 about %d ms plus the same handling (half its %d ms interval)"
              % (POLL_INTERVAL_MS // 2, POLL_INTERVAL_MS))
    finally:
        instance.close()


def memory(varnoli):
    # The same program with no rows: its libraries and start-up, which the rows come on top of.
    empty = Instance(varnoli)
    try:
        time.sleep(1)
        for _ in range(100):
            empty.get("/v1/history?q=quick+fox")
        at_empty = empty.rss_kib()
    finally:
        empty.close()
    instance = Instance(varnoli, rows=10_000)
    try:
        time.sleep(1)
        at_start = instance.rss_kib()
        queries = ["quick+fox", "日本語", "meeting", "ghp", "release+build", "zzz"]
        for i in range(1000):
            if instance.get("/v1/history?q=%s" % queries[i % len(queries)]) is None:
                raise RuntimeError("a search failed")
            if i == 99:
                after_100 = instance.rss_kib()
        after_1000 = instance.rss_kib()
        print("resident memory, 10,000 text rows: %.1f MiB at start, %.1f MiB after 100 searches, %.1f MiB after 1,000"
              % (at_start / 1024, after_100 / 1024, after_1000 / 1024))
        print("  reference, an empty instance after 100 searches: %.1f MiB; the rows' share after 100 searches: %.1f MiB"
              % (at_empty / 1024, (after_100 - at_empty) / 1024))
    finally:
        instance.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["copy", "memory"])
    parser.add_argument("--varnoli", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "varnoli"))
    parser.add_argument("--copies", type=int, default=50)
    args = parser.parse_args()
    for program in ("Xvfb", "xclip"):
        if not shutil.which(program):
            sys.exit("%s is not installed" % program)
    if args.what == "copy":
        copy_latency(args.varnoli, args.copies)
    else:
        memory(args.varnoli)


if __name__ == "__main__":
    main()
