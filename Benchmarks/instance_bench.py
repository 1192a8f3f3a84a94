#!/usr/bin/env python3
"""The running instance measured as a user meets it: the real varnoli under a private X server
with private folders, driven by xclip and curl.

  copy      a copy made with xclip until its row is in history.jsonl (p50, p90, max); the
            reference is the watcher's fallback poll
  memory    resident memory (VmRSS) of an instance that loaded 10,000 text rows, after 100 and
            after 1,000 API searches, beside an empty instance's
  start     an instance with 10,000 text rows from its start until its control socket answers,
            paired with CopyQ's server start until `copyq count` answers (both on one private Xvfb)
  cli       `varnoli show`, `varnoli search` and `varnoli --version` as whole processes against a
            running instance, paired with `copyq read 0` against a running CopyQ server
  search    the first API search once the instance's API socket answers, and later ones

CopyQ is the Debian package `copyq` (apt-get install copyq); without it its rows are skipped.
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


def write_history(path, rows):
    with open(path, "w") as f:
        for i in range(rows):
            f.write(json.dumps(text_row(i, words(i)), ensure_ascii=False, separators=(",", ":")) + "\n")


class Display:
    """A private Xvfb; stopped at the end."""

    def __init__(self):
        self.name = ":%d" % (200 + os.getpid() % 500)
        self.xvfb = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait(lambda: subprocess.run(["xdpyinfo", "-display", self.name], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL).returncode == 0
             if shutil.which("xdpyinfo") else os.path.exists("/tmp/.X11-unix/X" + self.name[1:]))

    def close(self):
        self.xvfb.terminate()
        self.xvfb.wait()


def wait(condition, seconds=20, step=0.01):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError("timed out")
        time.sleep(step)


def answers(path, request=b"{}\n"):
    """True once something at the Unix socket answers the request."""
    try:
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(2)
            s.connect(path)
            s.sendall(request)
            return bool(s.recv(1))
    except OSError:
        return False


class Instance:
    """varnoli started bare on its own display and folders; stopped at the end. `started` is the time
    from its start until its control socket answered. With `folder`, an earlier instance's folders
    are started again (and kept at the end)."""

    def __init__(self, varnoli, rows=0, display=None, folder=None):
        self.keep = folder is not None
        self.dir = folder or tempfile.mkdtemp(prefix="varnoli-perf-")
        self.home = os.path.join(self.dir, "home")
        if not self.keep:
            os.makedirs(self.home, mode=0o700)
            os.makedirs(os.path.join(self.dir, "config", "varnoli"))
            with open(os.path.join(self.dir, "config", "varnoli", "jp.varnoli.app.json"), "w") as f:
                json.dump({"apiEnabled": True, "historyMaxCount": 10000}, f)
            if rows:
                write_history(os.path.join(self.home, "history.jsonl"), rows)
        self.own_display = display is None
        self.display = Display() if display is None else display
        self.env = dict(os.environ, DISPLAY=self.display.name, TEBRIN_HOME=self.home,
                        XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                        XDG_DATA_HOME=os.path.join(self.dir, "data"),
                        XDG_STATE_HOME=os.path.join(self.dir, "state"),
                        XDG_CACHE_HOME=os.path.join(self.dir, "cache"),
                        VARNOLI_LOG_DIR=os.path.join(self.dir, "logs"), TEBRIN_IGNORE_KEYCHAIN="1",
                        QT_QPA_PLATFORM="xcb")
        control = os.path.join(self.home, "varnoli.sock")
        begin = time.monotonic()
        self.process = subprocess.Popen([varnoli], env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait(lambda: answers(control), step=0.001)
        self.started = time.monotonic() - begin
        self.socket = os.path.join(self.home, "api.sock")
        wait(lambda: self.get("/healthz") is not None)
        self.clients = []

    wait = staticmethod(wait)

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
        if self.own_display:
            self.display.close()
        if not self.keep:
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
        # Copies: each one is hashed, merged and written out, and the clipboard's formats are read.
        for i in range(100):
            marker = "memory copy %d %s" % (i, uuid.uuid4().hex)
            needle = json.dumps(marker)[1:-1].encode()
            instance.copy(marker)
            instance.wait(lambda: needle in instance.history(), 10, 0.001)
        for i in range(100):
            instance.get("/v1/history?q=%s" % queries[i % len(queries)])
        after_copies = instance.rss_kib()
        print("resident memory, 10,000 text rows: %.1f MiB at start, %.1f MiB after 100 searches, %.1f MiB after 1,000"
              % (at_start / 1024, after_100 / 1024, after_1000 / 1024))
        print("  then 100 copies and 100 more searches: %.1f MiB" % (after_copies / 1024))
        print("  reference, an empty instance after 100 searches: %.1f MiB; the rows' share after 100 searches: %.1f MiB"
              % (at_empty / 1024, (after_100 - at_empty) / 1024))
    finally:
        instance.close()


def timed_search(instance, query="quick+fox"):
    begin = time.monotonic()
    if instance.get("/v1/history?q=%s" % query) is None:
        raise RuntimeError("a search failed")
    return ms(time.monotonic() - begin)


def search(varnoli, runs):
    """The first API search once the instance's API socket answers, and the later ones."""
    display = Display()
    folder = None
    try:
        firsts, later = [], []
        for run in range(runs):
            instance = Instance(varnoli, rows=0 if folder else 10_000, display=display, folder=folder)
            try:
                firsts.append(timed_search(instance))
                later += [timed_search(instance) for _ in range(100)]
            finally:
                folder = instance.dir
                instance.keep = True
                instance.close()
        later.sort()
        print("API search over 10,000 rows in the running instance: the first once its socket answers median %.1f ms"
              " (runs: %s); later ones p50 %.1f ms, p99 %.1f ms"
              % (statistics.median(firsts), ", ".join("%.1f" % t for t in firsts), later[len(later) // 2],
                 later[int(len(later) * 0.99) - 1]))
    finally:
        if folder:
            shutil.rmtree(folder, ignore_errors=True)
        display.close()


class CopyQ:
    """CopyQ's server in a private session, configuration and home on the given display; stopped at
    the end. `started` is the time from its start until `copyq count` answered."""

    def __init__(self, display, items=0):
        self.dir = tempfile.mkdtemp(prefix="copyq-perf-")
        self.session = "perf%d" % os.getpid()
        runtime = os.path.join(self.dir, "run")
        os.makedirs(runtime, mode=0o700)
        self.env = dict(os.environ, DISPLAY=display.name, HOME=self.dir, XDG_RUNTIME_DIR=runtime,
                        XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                        XDG_DATA_HOME=os.path.join(self.dir, "data"),
                        XDG_CACHE_HOME=os.path.join(self.dir, "cache"), QT_QPA_PLATFORM="xcb")
        self.server = None
        if items:
            self.start()
            self.run("config", "maxitems", str(items))
            for first in range(0, items, 1000):
                self.run("add", *[words(i) for i in range(first, min(items, first + 1000))])
            self.stop()

    def run(self, *words):
        return subprocess.run(["copyq", "-s", self.session, *words], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode

    def start(self):
        begin = time.monotonic()
        self.server = subprocess.Popen(["copyq", "-s", self.session], env=self.env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait(lambda: self.run("count") == 0, step=0.001)
        return time.monotonic() - begin

    def stop(self):
        self.run("exit")
        try:
            self.server.wait(10)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()

    def close(self):
        if self.server and self.server.poll() is None:
            self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


def copyq_missing():
    if shutil.which("copyq"):
        return False
    print("  CopyQ rows skipped: copyq is not installed (the reference: sudo apt-get install copyq)")
    return True


def ms(seconds):
    return seconds * 1000


def start_time(varnoli, runs):
    display = Display()
    try:
        # The first start makes the folders (as CopyQ's first start, which adds its items, is not
        # measured either); the measured ones start the same folders again, as a user's login does.
        first = Instance(varnoli, rows=10_000, display=display)
        first.keep = True
        first.close()
        own = []
        try:
            for _ in range(runs):
                instance = Instance(varnoli, display=display, folder=first.dir)
                own.append(ms(instance.started))
                instance.close()
        finally:
            shutil.rmtree(first.dir, ignore_errors=True)
        print("start until the control socket answers, 10,000 rows: median %.0f ms (runs: %s)"
              % (statistics.median(own), ", ".join("%.0f" % t for t in own)))
        if copyq_missing():
            return
        copyq = CopyQ(display, items=10_000)
        try:
            theirs = []
            for _ in range(runs):
                theirs.append(ms(copyq.start()))
                copyq.stop()
        finally:
            copyq.close()
        print("  reference, CopyQ's server with 10,000 items until `copyq count` answers: median %.0f ms;"
              " varnoli %.1fx faster" % (statistics.median(theirs), statistics.median(theirs) / statistics.median(own)))
    finally:
        display.close()


def timed(argv, env, runs):
    """The median wall time of the whole process, in ms."""
    times = []
    for _ in range(runs):
        begin = time.monotonic()
        subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(ms(time.monotonic() - begin))
    return statistics.median(times)


def command_line(varnoli, runs):
    display = Display()
    instance = Instance(varnoli, rows=10_000, display=display)
    copyq = None
    try:
        time.sleep(1)  # past the instance's start-up pass, as a command meets it later on
        ours = {words: timed([varnoli, *words.split()], instance.env, runs)
                for words in ("show", "search", "--version")}
        reference = None
        if not copyq_missing():
            copyq = CopyQ(display)
            copyq.start()
            copyq.run("add", "perf")
            reference = timed(["copyq", "-s", copyq.session, "read", "0"], copyq.env, runs)
        for words, median in ours.items():
            line = "varnoli %s as a whole process (median of %d): %.1f ms" % (words, runs, median)
            if reference is not None:
                line += "; `copyq read 0` %.1f ms, varnoli %.1fx faster" % (reference, reference / median)
            print(line)
    finally:
        if copyq:
            copyq.close()
        instance.close()
        display.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["copy", "memory", "start", "cli", "search"])
    parser.add_argument("--varnoli", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "varnoli"))
    parser.add_argument("--copies", type=int, default=50)
    parser.add_argument("--runs", type=int, default=0, help="runs per row (default: 7 starts, 50 commands)")
    args = parser.parse_args()
    for program in ("Xvfb", "xclip"):
        if not shutil.which(program):
            sys.exit("%s is not installed" % program)
    if args.what == "copy":
        copy_latency(args.varnoli, args.copies)
    elif args.what == "start":
        start_time(args.varnoli, args.runs or 7)
    elif args.what == "cli":
        command_line(args.varnoli, args.runs or 50)
    elif args.what == "search":
        search(args.varnoli, args.runs or 5)
    else:
        memory(args.varnoli)


if __name__ == "__main__":
    main()
