#!/usr/bin/env python3
"""The running instance measured as a user meets it: the real varnoli under a private X server
with private folders, driven by xclip and curl.

  copy      a copy made with xclip (from the moment it owns the clipboard) until the API lists its
            row and until it is in history.jsonl (p50, p90, max), with 10,000 rows and, the
            reference, with an empty history
  memory    resident memory (VmRSS) of an instance that loaded 10,000 text rows, at start, after
            the popup was opened 15 times (a search typed each time) and 100 API searches, and
            after 1,000 more of each kind of use (150 more popups), beside an empty instance's;
            and how much of it the program's own two libraries are
  dictation the voice key until the first captured audio frame, and for 5 s of speech the stop
            key until the paste key in whole (the model in the page cache, and dropped from it at
            the voice key), from the timestamps of the program's debug lines, beside whisper's
            best compute for the clip (the native build, the model loaded): the bundled
            whisper-cli with a model of the default model's shape (whisper_bench.py), a private
            pulseaudio whose pipe source the benchmark feeds, openbox and a GTK entry in front
  popup     the popup's paint with 10,000 rows: from the hotkey's XTEST key event until its
            window is mapped and drawn, the first open after a start (a second after it, in
            several fresh instances) apart from the later opens; the later ones paired with
            `copyq show` (10,000 items) until its window is mapped and drawn
  start     an instance with 10,000 text rows from its start until its control socket answers,
            paired with CopyQ's server start until `copyq count` answers (both on one private Xvfb)
  cli       `varnoli show`, `varnoli search` and `varnoli --version` as whole processes against a
            running instance, paired with `copyq read 0` against a running CopyQ server
  search    the first API search once the instance's API socket answers, and later ones
  lines     a dictation of five lines pasted into a GTK text view with paste last's hotkey, the program
            pinned to 4 processors: from the text ready (the hotkey's "paste last: typing") until the
            window has taken the last line, and until the clipboard is put back
  resident  the program pinned to 4 processors, 5 s dictations with the default model's shape: the
            stop key until the paste key of the dictations after the first (whisper loaded by its
            helper), against whisper-cli's own default run of the clip on the same processors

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


def xlib():
    """python3-xlib, also from an interpreter other than the system's (the package is Debian's)."""
    try:
        import Xlib.display  # noqa: F401
    except ImportError:
        sys.path.append("/usr/lib/python3/dist-packages")
    from Xlib import X, XK, display
    from Xlib.ext import damage, xtest
    return X, XK, display, damage, xtest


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
    """`rows` rows of words, or the rows given."""
    with open(path, "w") as f:
        for row in rows if isinstance(rows, list) else (text_row(i, words(i)) for i in range(rows)):
            f.write(json.dumps(row, ensure_ascii=False, separators=(",", ":")) + "\n")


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

    def __init__(self, varnoli, rows=0, display=None, folder=None, pinned=(), debug=False):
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
        if debug:
            self.env["TEBRIN_DEBUG"] = "1"
        control = os.path.join(self.home, "varnoli.sock")
        begin = time.monotonic()
        self.process = subprocess.Popen(list(pinned) + [varnoli], env=self.env, stdin=subprocess.DEVNULL,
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

    def rss_kib(self, field="VmRSS"):
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return 0

    def rss_parts(self):
        """The resident memory's parts in MiB: the process's own (heap, rows, stacks), pages of
        files (program and library code, fonts; shared with other programs that map them) and
        memory shared with the X server (window contents)."""
        return tuple(self.rss_kib(field) / 1024 for field in ("RssAnon", "RssFile", "RssShmem"))

    def libraries_resident(self):
        """The resident MiB of each of the program's own two libraries (mostly code): a start and
        common use run a tenth of it, which stays a few 64 KiB blocks only while the list of
        functions placed together matches what runs."""
        resident, library = {}, None
        with open("/proc/%d/smaps" % self.process.pid) as f:
            for line in f:
                fields = line.split()
                if "-" in fields[0] and not fields[0].endswith(":"):
                    name = os.path.basename(fields[5]) if len(fields) > 5 else ""
                    library = name if name in ("libvarnoli-core.so", "libvarnoli-desktop.so") else None
                elif library and fields[0] == "Rss:":
                    resident[library] = resident.get(library, 0) + int(fields[1]) / 1024
        return resident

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


def percentiles(values):
    values = sorted(values)
    return "p50 %.1f ms, p90 %.1f ms, max %.1f ms" % (statistics.median(values), values[int(len(values) * 0.9)], values[-1])


class ClipboardOwner:
    """The moment a program takes the clipboard, as another X client hears of it (XFixes): a copy
    is made then, whatever it took the copying program to start."""

    def __init__(self, name):
        sys.path.append("/usr/lib/python3/dist-packages")
        from Xlib import X, display
        from Xlib.ext import xfixes
        self.display = display.Display(name)
        self.display.xfixes_query_version()
        window = self.display.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        self.display.xfixes_select_selection_input(window, self.display.intern_atom("CLIPBOARD"),
                                                   xfixes.XFixesSetSelectionOwnerNotifyMask)
        self.display.sync()

    def drain(self):
        while self.display.pending_events():
            self.display.next_event()

    def changed(self, seconds=10):
        """Waits for the next change of owner; the time it was heard."""
        import select
        deadline = time.monotonic() + seconds
        while not self.display.pending_events():
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("timed out waiting for the clipboard's new owner")
            select.select([self.display.fileno()], [], [], left)
        self.display.next_event()
        return time.monotonic()

    def close(self):
        self.display.close()


def copy_latency(varnoli, count):
    """Each copy until the API lists it (the newest row, as the popup lists the history when it
    opens) and until history.jsonl holds it; first with 10,000 rows, then with an empty history.
    The clock starts when xclip owns the clipboard (the copy), not when it is started: its start
    is no part of a copy and is printed on its own. history.jsonl is read again only once it was
    replaced, so that the wait does not read 4 MB a few hundred times per copy."""
    for rows in (10_000, 0):
        instance = Instance(varnoli, rows=rows)
        owner = ClipboardOwner(instance.display.name)
        path = os.path.join(instance.home, "history.jsonl")
        try:
            time.sleep(1)  # past the start-up pass
            listed, written, spawned = [], [], []
            for i in range(count):
                marker = "perf copy %d %s" % (i, uuid.uuid4().hex)
                needle = json.dumps(marker)[1:-1].encode()
                owner.drain()
                begin = time.monotonic()
                instance.copy(marker)
                start = owner.changed()
                spawned.append((start - begin) * 1000)
                seen, version = {}, [None]

                def arrived():
                    now = time.monotonic()
                    if "api" not in seen and needle in (instance.get("/v1/history?limit=1") or b""):
                        seen["api"] = now
                    if "disk" not in seen:
                        try:
                            status = os.stat(path)
                            stamp = (status.st_ino, status.st_size, status.st_mtime_ns)
                        except FileNotFoundError:
                            stamp = None
                        if stamp != version[0]:
                            version[0] = stamp
                            if needle in instance.history():
                                seen["disk"] = now
                    return len(seen) == 2
                instance.wait(arrived, 10, 0.0005)
                listed.append((seen["api"] - start) * 1000)
                written.append((seen["disk"] - start) * 1000)
                # The next copy starts between two polls at a random phase, as copies do.
                time.sleep(0.05 + (i * 37 % 100) / 1000)
            label = "%s rows" % format(rows, ",") if rows else "an empty history (reference)"
            print("copy (xclip, %d copies), %s: listed by the API %s; in history.jsonl %s"
                  % (count, label, percentiles(listed), percentiles(written)))
            print("  xclip's start until it owned the clipboard, not counted above: p50 %.1f ms"
                  % statistics.median(spawned))
        finally:
            owner.close()
            instance.close()
    print("  reference, the fallback poll alone: p50 about %d ms plus the same handling (half its %d ms interval)"
          % (POLL_INTERVAL_MS // 2, POLL_INTERVAL_MS))


QUERIES = ["quick+fox", "日本語", "meeting", "ghp", "release+build", "zzz"]
TYPED = ["fox", "meeting", "ghp", "release", "zzz"]


def use(instance, screen, popups, searches):
    """What a user does: the popup opened by its hotkey, a search typed, closed; and API searches."""
    for i in range(popups):
        window, _ = open_popup(screen, TYPED[i % len(TYPED)])
        close_popup(screen, window)
    for i in range(searches):
        if instance.get("/v1/history?q=%s" % QUERIES[i % len(QUERIES)]) is None:
            raise RuntimeError("a search failed")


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
    screen = Screen(instance.display.name)
    try:
        time.sleep(1)
        at_start = instance.rss_kib()
        parts_at_start = instance.rss_parts()
        use(instance, screen, 15, 100)
        after_use = instance.rss_kib()
        parts_after_use = instance.rss_parts()
        libraries_after_use = instance.libraries_resident()
        use(instance, screen, 100, 1000)
        after_more = instance.rss_kib()
        # Copies: each one is hashed, merged and written out, and the clipboard's formats are read.
        for i in range(100):
            marker = "memory copy %d %s" % (i, uuid.uuid4().hex)
            needle = json.dumps(marker)[1:-1].encode()
            instance.copy(marker)
            instance.wait(lambda: needle in instance.history(), 10, 0.001)
        use(instance, screen, 5, 100)
        after_copies = instance.rss_kib()
        print("resident memory, 10,000 text rows: %.1f MiB at start; %.1f MiB after the popup was opened 15 times"
              " (a search typed each time) and 100 API searches; %.1f MiB after 100 more popups and 1,000 more searches"
              % (at_start / 1024, after_use / 1024, after_more / 1024))
        print("  then 100 copies, 5 popups and 100 searches: %.1f MiB" % (after_copies / 1024))
        for when, parts in (("at start", parts_at_start), ("after the 15 popups and 100 searches", parts_after_use)):
            print("  %s: %.1f MiB its own (heap, rows, stacks), %.1f MiB pages of files (code, fonts),"
                  " %.1f MiB shared with the X server" % ((when,) + parts))
        print("  of the pages of files, the program's own libraries after the 15 popups and 100 searches: %s"
              % ", ".join("%s %.1f MiB" % item for item in sorted(libraries_after_use.items())))
        print("  reference, an empty instance after 100 searches: %.1f MiB" % (at_empty / 1024))
        print("  %d of the %d functions listed to be placed together are in the libraries (fewer once the"
              " code changed: scripts/order-functions lists them again)" % hot_functions_placed(varnoli))
    finally:
        screen.close()
        instance.close()


def hot_functions_placed(varnoli):
    """How many of the functions listed in Sources/TebrinMain/hot-functions.txt the running
    instance's libraries (beside varnoli) still define, and how many are listed."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(root, "Sources", "TebrinMain", "hot-functions.txt")) as f:
        listed = {line.strip() for line in f if line.strip()}
    defined = set()
    for library in ("libvarnoli-core.so", "libvarnoli-desktop.so"):
        symbols = subprocess.run(["nm", "--defined-only", os.path.join(os.path.dirname(varnoli), library)],
                                 capture_output=True, text=True, check=True).stdout
        defined.update(line.split()[-1] for line in symbols.splitlines() if line.strip())
    return len(listed & defined), len(listed)


def first_open(varnoli, display, screen):
    """A fresh instance with 10,000 rows, its popup opened once a second after its start: the
    hotkey until the popup is mapped and drawn."""
    instance = Instance(varnoli, rows=10_000, display=display)
    try:
        time.sleep(1)
        window, seconds = open_popup(screen)
        close_popup(screen, window)
        return ms(seconds)
    finally:
        instance.close()


def popup_paint(varnoli, runs, starts=3):
    """The hotkey until the popup is mapped and drawn, 10,000 rows: the first open after a start, in
    `starts` fresh instances, and the later opens of the last one; these paired, trial by trial,
    with `copyq show` (the client started) until CopyQ's window is mapped and drawn, 10,000 items."""
    display = Display()
    screen = Screen(display.name)
    instance = copyq = None
    try:
        firsts = [first_open(varnoli, display, screen) for _ in range(starts - 1)]
        instance = Instance(varnoli, rows=10_000, display=display)
        time.sleep(1)
        if not copyq_missing():
            copyq = CopyQ(display, items=10_000)
            copyq.start()
        ours, theirs = [], []
        for trial in range(runs + 1):
            window, seconds = open_popup(screen)
            close_popup(screen, window)
            if trial == 0:
                firsts.append(ms(seconds))
            else:
                ours.append(ms(seconds))
            if copyq and trial > 0:
                screen.drain()
                begin = time.monotonic()
                client = subprocess.Popen(["copyq", "-s", copyq.session, "show"], env=copyq.env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                window, drawn = screen.shown()
                theirs.append(ms(drawn - begin))
                client.wait()
                copyq.run("hide")
                screen.hidden(window)
        print("popup from the hotkey (XTEST) until mapped and drawn, 10,000 rows: the first open after a start"
              " p50 %.1f ms (%s ms in %d fresh instances, each a second after its start); later opens p50 %.1f ms,"
              " p90 %.1f ms (%d opens)"
              % (statistics.median(firsts), ", ".join("%.1f" % first for first in firsts), len(firsts),
                 statistics.median(ours), sorted(ours)[int(len(ours) * 0.9)], len(ours)))
        if theirs:
            print("  reference, `copyq show` until CopyQ's window is mapped and drawn, 10,000 items: p50 %.1f ms;"
                  " varnoli %.1fx faster" % (statistics.median(theirs), statistics.median(theirs) / statistics.median(ours)))
    finally:
        if copyq:
            copyq.close()
        if instance:
            instance.close()
        screen.close()
        display.close()


class Screen:
    """A private display seen through python3-xlib: keys posted with XTEST, and top-level windows
    followed from their creation, so that a window's first drawing after its map is seen (each gets
    a DAMAGE object as it is created, before it can draw)."""

    def __init__(self, name):
        X, XK, display, damage, _ = xlib()
        self.X, self.XK, self.damage = X, XK, damage
        self.display = display.Display(name)
        if not self.display.has_extension("DAMAGE") or not self.display.has_extension("XTEST"):
            raise RuntimeError("the X server lacks DAMAGE or XTEST")
        self.display.damage_query_version()
        self.display.set_error_handler(self._error)
        self.root = self.display.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.damaged = {}  # window id -> its DAMAGE object
        for window in self.root.query_tree().children:  # those made before
            self.damaged[window.id] = window.damage_create(damage.DamageReportNonEmpty)
        self.display.sync()

    def _error(self, error, request):
        """A window gone before its DAMAGE object was made (an xclip's, which leaves once another
        copy takes the clipboard) is passed over; any other error is told as python3-xlib would."""
        from Xlib import error as errors
        if isinstance(error, errors.BadDrawable) and \
                error.major_opcode == self.display.display.get_extension_major("DAMAGE"):
            return
        self.display.display.default_error_handler(error)

    def keys(self, *names):
        """One chord: each key pressed in order, then released in reverse (XTEST events)."""
        _, _, _, _, xtest = xlib()
        self.drain()  # a new keyboard mapping comes as an event
        codes = [self.display.keysym_to_keycode(self.XK.string_to_keysym(name)) for name in names]
        for code in codes:
            xtest.fake_input(self.display, self.X.KeyPress, code)
        for code in reversed(codes):
            xtest.fake_input(self.display, self.X.KeyRelease, code)
        self.display.sync()

    def hold(self, name, seconds):
        """One key held down for a while, as a finger does (XTEST events)."""
        _, _, _, _, xtest = xlib()
        code = self.display.keysym_to_keycode(self.XK.string_to_keysym(name))
        xtest.fake_input(self.display, self.X.KeyPress, code)
        self.display.sync()
        time.sleep(seconds)
        xtest.fake_input(self.display, self.X.KeyRelease, code)
        self.display.sync()

    def type(self, text):
        for character in text:
            self.keys(character)

    def _event(self, deadline):
        import select
        while not self.display.pending_events():
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("timed out waiting for a window")
            select.select([self.display.fileno()], [], [], left)
        event = self.display.next_event()
        if event.type == self.X.MappingNotify:
            self.display.refresh_keyboard_mapping(event)
        if event.type == self.X.CreateNotify:  # an id may come again once its window is gone
            self.damaged[event.window.id] = event.window.damage_create(self.damage.DamageReportNonEmpty)
            self.display.flush()
        return event

    def drain(self):
        while self.display.pending_events():
            self._event(time.monotonic() + 1)

    def shown(self, seconds=10):
        """Waits for a top-level window to be mapped and then drawn: its id and when it was drawn."""
        deadline = time.monotonic() + seconds
        mapped = None
        while True:
            event = self._event(deadline)
            if event.type == self.X.MapNotify and mapped is None and event.window.id in self.damaged:
                mapped = event.window.id
                self.display.damage_subtract(self.damaged[mapped])  # what it drew before its map
                self.display.flush()
            elif mapped is not None and type(event).__name__ == "DamageNotify" and event.drawable.id == mapped:
                drawn = time.monotonic()
                self.display.damage_subtract(self.damaged[mapped])
                self.display.flush()
                return mapped, drawn

    def hidden(self, window, seconds=2):
        """True once the window is unmapped within the time."""
        deadline = time.monotonic() + seconds
        try:
            while True:
                event = self._event(deadline)
                if event.type == self.X.UnmapNotify and event.window.id == window:
                    return True
        except RuntimeError:
            return False

    def close(self):
        self.display.close()


def open_popup(screen, query=None):
    """The hotkey (Ctrl+Shift+V, the default), pressed as one XTEST chord; the popup's window and
    the seconds until it was mapped and drawn. With a query, it is then typed into the search."""
    screen.drain()
    begin = time.monotonic()
    screen.keys("Control_L", "Shift_L", "v")
    window, drawn = screen.shown()
    if query:
        screen.type(query)
    return window, drawn - begin


def close_popup(screen, window):
    """Escape until the popup is gone (the first may only clear the search)."""
    for _ in range(3):
        screen.keys("Escape")
        if screen.hidden(window):
            return
    raise RuntimeError("the popup did not close")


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


HEARD = "dictated into the entry"


def log_time(line):
    """The wall-clock time of a log line ("2026-12-14 11:49:08.123 [DEBUG] ..."), in seconds."""
    import datetime
    return datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f").timestamp()


class SoundServer:
    """A private pulseaudio: a null sink, and a pipe source "mic" fed in 10 ms pieces, room tone
    and then speech, so a recording hears sound from its first frame on."""

    def __init__(self, folder, speech):
        import threading
        self.runtime = os.path.join(folder, "run")
        os.makedirs(self.runtime, mode=0o700)
        self.fifo = os.path.join(folder, "mic.fifo")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=folder,
                        PULSE_SERVER="unix:" + os.path.join(self.runtime, "pulse", "native"))
        self.server = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "-L", "module-native-protocol-unix",
             "-L", "module-null-sink sink_name=out",
             "-L", "module-pipe-source source_name=mic file=%s format=s16le rate=16000 channels=1" % self.fifo],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait(lambda: subprocess.run(["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL).returncode == 0)
        self.stopped = False
        self.speech = speech
        self.feeder = threading.Thread(target=self.feed)
        self.feeder.start()

    def feed(self):
        import random
        out = os.open(self.fifo, os.O_RDWR | os.O_NONBLOCK)
        noise = random.Random(7)
        tone = b"".join(noise.randint(-3, 3).to_bytes(2, "little", signed=True) for _ in range(160))
        at = 0
        begin = time.monotonic()
        sent = 0
        while not self.stopped:
            piece = self.speech[at:at + 320] if at < len(self.speech) else tone
            at = at + 320 if at < len(self.speech) else 0  # speech, room tone, speech again
            try:
                os.write(out, piece.ljust(320, b"\0"))
            except BlockingIOError:
                pass
            sent += 1
            time.sleep(max(0, begin + sent * 0.01 - time.monotonic()))
        os.close(out)

    def close(self):
        self.stopped = True
        self.feeder.join()
        self.server.terminate()
        self.server.wait()


def evict(path):
    """Drops a file from the page cache, as other work on the computer would in time."""
    fd = os.open(path, os.O_RDONLY)
    try:
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


class DictationDesk:
    """A desktop to dictate into: a private Xvfb with openbox, a pulseaudio that plays one spoken sentence,
    the program with its own folders and `settings`, and a GTK entry in front to receive the text. The
    whole desk (and its temporary folder) is taken down at the end."""

    def __init__(self, varnoli, settings, prefix, pinned=()):
        self.folder = tempfile.mkdtemp(prefix=prefix)
        self.display = self.window_manager = self.sound = self.instance = self.entry = self.screen = None
        try:
            self._start(varnoli, settings, list(pinned))
        except BaseException:
            self.close()
            raise

    def _start(self, varnoli, settings, pinned):
        folder = self.folder
        wav = os.path.join(folder, "speech.wav")
        subprocess.run(["espeak-ng", "-w", wav, "Please write this sentence down for me."], check=True)
        speech = subprocess.run(["sox", wav, "-t", "raw", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed", "-"],
                                check=True, stdout=subprocess.PIPE).stdout
        self.display = Display()
        self.screen = Screen(self.display.name)
        on_display = dict(os.environ, DISPLAY=self.display.name)
        self.window_manager = subprocess.Popen(["openbox"], env=on_display,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.sound = SoundServer(folder, speech)
        config = os.path.join(folder, "config", "varnoli")
        os.makedirs(config)
        with open(os.path.join(config, "jp.varnoli.app.json"), "w") as f:
            json.dump(settings, f)
        env = dict(self.sound.env, DISPLAY=self.display.name, TEBRIN_HOME=os.path.join(folder, "home"),
                   XDG_CONFIG_HOME=os.path.join(folder, "config"), XDG_DATA_HOME=os.path.join(folder, "data"),
                   XDG_STATE_HOME=os.path.join(folder, "state"), XDG_CACHE_HOME=os.path.join(folder, "cache"),
                   VARNOLI_LOG_DIR=os.path.join(folder, "logs"), TEBRIN_IGNORE_KEYCHAIN="1", TEBRIN_DEBUG="1",
                   QT_QPA_PLATFORM="xcb")
        os.makedirs(env["TEBRIN_HOME"], mode=0o700)
        self.log_file = os.path.join(folder, "logs", "Varnoli.log")
        self.start_program = lambda: self._launch(pinned + [varnoli], env, on_display)
        self.start_program()

    def _launch(self, command, env, on_display):
        seen = len(self.log())
        self.instance = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait(lambda: any("key monitor: event tap installed" in line for line in self.log()[seen:]))
        self.entry = subprocess.Popen(["zenity", "--entry", "--title=Target"], env=on_display,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait(lambda: subprocess.run(["xdotool", "getactivewindow", "getwindowname"], env=on_display,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout == b"Target\n")

    def log(self):
        """The program's log lines so far."""
        try:
            with open(self.log_file, encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def dictate(self, seconds, timeout):
        """One dictation with the voice key (a double press, `seconds` of speech, a press to stop); the log
        lines it wrote once it ended, inserted or failed."""
        seen = len(self.log())
        self.screen.keys("Control_R")
        self.screen.keys("Control_R")
        wait(lambda: any("recorder: first captured audio frame" in line for line in self.log()[seen:]))
        time.sleep(seconds)
        self.screen.hold("Control_R", 0.1)
        ended = ("dictation: insert: ", "dictation: ended as failed")
        try:
            wait(lambda: any(mark in line for line in self.log()[seen:] for mark in ended), timeout)
        except RuntimeError:
            sys.exit("the dictation did not end; the log says:\n" + "\n".join(
                [line for line in self.log()[seen:] if "silence detector" not in line][-30:]))
        return self.log()[seen:]

    def quit_program(self):
        """Quits the program and the entry, so that what follows runs on a quiet machine; start_program()
        starts them again with the same folders."""
        for process in (self.entry, self.instance):
            process.terminate()
            process.wait(20)
        self.entry = self.instance = None

    def close(self):
        for process in (self.entry, self.instance, self.window_manager):
            if process:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
        for part in (self.sound, self.screen, self.display):
            if part:
                part.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


SPEECH_SECONDS = 5


def recogniser_run(lines, after):
    """When whisper was asked for the text after `after` and when it answered, from the program's debug
    lines: the whisper helper that keeps the model loaded, or a whisper-cli run."""
    for asked, answered in (("whisper helper: transcribing", "whisper helper: answered in "),
                            ("whisper-cli argv: ", "whisper-cli exited")):
        starts = [log_time(line) for line in lines if asked in line and log_time(line) >= after]
        ends = [log_time(line) for line in lines if answered in line and log_time(line) >= after]
        if starts and ends:
            return starts[0], ends[-1]
    raise RuntimeError("no recogniser run in the log")


def resident(varnoli, runs, cpus="0-3"):
    """The issue's goal for whisper between dictations: the program pinned to 4 processors (a laptop's
    share), a 5 s dictation with the default model's shape, the stop key until the paste key of each
    dictation after the first (the model loaded by the helper while the first recording was made),
    against whisper-cli's own default run of the same clip on the same processors."""
    import whisper_bench
    build = os.path.dirname(os.path.dirname(os.path.abspath(varnoli)))
    whisper = os.path.join(build, "lib", "varnoli", "whisper-cli")
    model = whisper_bench.turbo_model(HEARD)
    first_cpu, last_cpu = (int(n) for n in cpus.split("-"))
    pinned = set(range(first_cpu, last_cpu + 1))
    settings = {"whisper_cli": whisper, "whisper_model": model, "recognition_backend": "whisper",
                "spoken_language": "en", "sounds": False}
    whisper_bench.warm(model)
    whole, recogniser, own, before, after = [], [], [], [], []
    with DictationDesk(varnoli, settings, "varnoli-resident-perf-", ["taskset", "-c", cpus]) as desk:
        for number in range(runs + 1):
            lines = desk.dictate(SPEECH_SECONDS, 600)
            if not any("dictation: insert: " in line for line in lines):
                sys.exit("a dictation failed:\n" + "\n".join(line for line in lines if "[ERROR]" in line or "[WARN]" in line))

            def at(text, after=0.0):
                return next(log_time(line) for line in lines if text in line and log_time(line) >= after)
            stop = at("while listening", at("recorder: first captured audio frame"))
            asked, answered = recogniser_run(lines, stop)
            pasted = at("dictation: paste key sent to the window in front", answered)
            if number == 0:
                first = ms(pasted - stop)
                continue
            whole.append(ms(pasted - stop))
            recogniser.append(ms(answered - asked))
            own.append(ms(pasted - stop) - ms(answered - asked))
            before.append(ms(asked - stop))
            after.append(ms(pasted - answered))
        helpers = sum("whisper helper: started" in line for line in desk.log())
        loads = sum("whisper helper: model loaded in " in line for line in desk.log())
        desk.quit_program()
        clip = whisper_bench.clip(desk.folder, SPEECH_SECONDS)
        cli = [whisper_bench.run(whisper_bench.BUNDLED, model, clip, desk.folder, cpus=pinned, defaults=True)["wall"]
               for _ in range(runs)]

    def listed(values):
        return ", ".join("%.0f" % t for t in values)
    later, reference = statistics.median(whole), statistics.median(cli)
    print("dictation with the whisper helper, %d s of speech, the program on 4 pinned processors (helpers started %d,"
          " model loads %d):" % (SPEECH_SECONDS, helpers, loads))
    print("  first dictation: stop key until the paste key %.0f ms" % first)
    print("  later dictations: stop key until the paste key %.0f ms (runs: %s; goal: at most 5000 ms)" % (later, listed(whole)))
    print("    whisper's answer %.0f ms (runs: %s); the program's own share %.0f ms (runs: %s; goal: under 30 ms)"
          % (statistics.median(recogniser), listed(recogniser), statistics.median(own), listed(own)))
    print("      of it: the stop key until whisper is asked %.0f ms (runs: %s), its answer until the paste key %.0f ms"
          " (runs: %s)" % (statistics.median(before), listed(before), statistics.median(after), listed(after)))
    print("  reference, whisper-cli's own default run of the clip on the same processors: %.0f ms (runs: %s);"
          " later dictations are %.2fx of it (goal: at most 0.25x)" % (reference, listed(cli), later / reference))


def dictation(varnoli, runs):
    import whisper_bench
    build = os.path.dirname(os.path.dirname(os.path.abspath(varnoli)))
    whisper = os.path.join(build, "lib", "varnoli", "whisper-cli")
    # The default model's shape (large-v3-turbo, 1.6 GB), hearing HEARD in any audio.
    model = whisper_bench.turbo_model(HEARD)
    settings = {"whisper_cli": whisper, "whisper_model": model, "recognition_backend": "whisper",
                "spoken_language": "en", "sounds": False}
    with DictationDesk(varnoli, settings, "varnoli-dictation-perf-") as desk:
        whisper_bench.warm(model)
        # Paired: the model in the page cache (as after an earlier dictation), then dropped from it at
        # the voice key (as after a while of other work), which the program reads ahead while the user speaks.
        starts, steps = [], []
        whole = {"cached": [], "dropped": []}
        whisper_runs = {"cached": [], "dropped": []}
        for number in range(2 * runs):
            kind = "dropped" if number % 2 else "cached"
            if kind == "dropped":
                evict(model)
            lines = desk.dictate(SPEECH_SECONDS, 600)
            failure = [line for line in lines if "[ERROR]" in line]
            if not any("dictation: insert: " in line for line in lines):
                # On a busy machine whisper-cli may outlast the program's deadline for the clip.
                steps.append("%s: failed, %s" % (kind, failure[0][24:] if failure else "no text"))
                continue

            def at(text, after=0.0):
                for line in lines:
                    if text in line and log_time(line) >= after:
                        return log_time(line)
                raise RuntimeError("no log line with %r" % text)
            key = at("gesture completed")
            frame = at("recorder: first captured audio frame")
            stop = at("while listening", frame)
            launched, exited = recogniser_run(lines, stop)
            pasted = at("dictation: paste key sent to the window in front", exited)  # the text reaches the entry
            recognition = exited - launched
            starts.append(ms(frame - key))
            whole[kind].append(ms(pasted - stop))
            whisper_runs[kind].append(ms(recognition))
            # Where the stop's time goes, each step from the stop key, whisper-cli's own run left out.
            marks = [("recorder stopped", at("recording stopped (", stop)), ("whisper-cli started", launched),
                     ("formatted", at("formatted=", exited)),
                     ("history row", at("chars to history", exited)), ("insertion", at("leading space: ", exited)),
                     ("paste key", pasted)]
            steps.append("%s: whisper-cli %.0f; " % (kind, ms(recognition)) + ", ".join(
                "%s %.0f" % (name, ms(moment - stop - (recognition if moment >= exited else 0))) for name, moment in marks))
        desk.quit_program()

        # whisper's best compute for a clip of that length: the native build, the model loaded (its
        # load left out), paired with the bundled build for the load the program pays at each dictation.
        clip = whisper_bench.clip(desk.folder, SPEECH_SECONDS)
        bundled, native = [], []
        for _ in range(runs):
            bundled.append(whisper_bench.run(whisper_bench.BUNDLED, model, clip, desk.folder))
            native.append(whisper_bench.run(whisper_bench.native_cli(), model, clip, desk.folder))
        best = statistics.median(r["encoder"] + r["decoder"] for r in native)
        load = statistics.median(r["load"] for r in bundled)

        def listed(values):
            return ", ".join("%.0f" % t for t in values)
        print("dictation, voice key until the first captured audio frame: median %.0f ms (runs: %s)"
              % (statistics.median(starts), listed(starts)))
        for kind, label in (("cached", "the model in the page cache"),
                            ("dropped", "the model dropped from the page cache at the voice key")):
            if whole[kind]:
                print("  %d s of speech, %s: stop key until the paste key %.0f ms (runs: %s), whisper-cli's run %.0f ms"
                      % (SPEECH_SECONDS, label, statistics.median(whole[kind]), listed(whole[kind]),
                         statistics.median(whisper_runs[kind])))
        for number, line in enumerate(steps, 1):
            print("    run %d, ms after the stop key less whisper-cli's run: %s" % (number, line))
        if not whole["cached"]:
            return
        cached = statistics.median(whole["cached"])
        print("  reference, whisper's best compute for a %d s clip (native build, model loaded: encoder + decoder):"
              " %.0f ms; the stop key until the paste key is %.2fx of it (goal: within 1.2x)"
              % (SPEECH_SECONDS, best, cached / best))
        print("  the bundled whisper-cli's model load (from the page cache): %.0f ms, %.0f%% of the stop key until"
              " the paste key; its compute %.0f ms" % (load, 100 * load / cached,
                                                        statistics.median(r["encoder"] + r["decoder"] for r in bundled)))


FIVE_LINES = ["The meeting moves to Thursday.", "Bring the release notes.", "Ask about the build.",
              "日本語のテキストも一行。", "Thanks, see you then."]


def pasted_lines(varnoli, runs, cpus="0-3"):
    """A dictation of five lines (the newest of the history) pasted with paste last's hotkey into a
    GTK text view, the program pinned to 4 processors: from the hotkey's "paste last: typing" (the
    text ready) until the program saw the window take the last line (its requests over), and until
    the clipboard was put back. Each run starts the program afresh: the lines a paste writes are
    copies the history records, and the newest would be pasted next."""
    display = Display()
    on_display = dict(os.environ, DISPLAY=display.name)
    window_manager = subprocess.Popen(["openbox"], env=on_display, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    row = text_row(1, "\n".join(FIVE_LINES))
    row.update(app="Varnoli", bundleId="jp.varnoli.app")
    view = subprocess.Popen(["zenity", "--text-info", "--editable", "--title=Lines"], env=on_display,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    taken, restored = [], []
    try:
        for _ in range(runs):
            instance = Instance(varnoli, rows=[row], display=display, pinned=["taskset", "-c", cpus], debug=True)
            log_file = os.path.join(instance.dir, "logs", "Varnoli.log")

            def log():
                try:
                    with open(log_file, encoding="utf-8", errors="replace") as f:
                        return f.read().splitlines()
                except FileNotFoundError:
                    return []
            try:
                wait(lambda: any("registered hotkey 'ctrl+cmd+v'" in line for line in log()))
                wait(lambda: subprocess.run(["xdotool", "search", "--name", "^Lines$", "windowactivate", "--sync"],
                                            env=on_display, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL).returncode == 0)
                subprocess.run(["xdotool", "key", "super+ctrl+v"], env=on_display, check=True)
                wait(lambda: any("dictation: pasted " in line or "[ERROR]" in line for line in log()), 60)
                lines = log()
                if not any("dictation: pasted " in line for line in lines):
                    sys.exit("the paste failed:\n" + "\n".join(lines[-20:]))
                ready = next(log_time(line) for line in lines if "paste last: typing " in line)
                last = [log_time(line) for line in lines if "the window in front has taken the pasted line" in line]
                if len(last) != len(FIVE_LINES):
                    sys.exit("the window took %d of the lines" % len(last))
                done = next(log_time(line) for line in lines if "dictation: pasted " in line)
                taken.append(ms(last[-1] - ready))
                restored.append(ms(done - ready))
                subprocess.run(["xdotool", "key", "Return"], env=on_display, check=True)
            finally:
                instance.close()
    finally:
        view.kill()
        window_manager.terminate()
        window_manager.wait()
        display.close()

    def listed(values):
        return ", ".join("%.0f" % t for t in values)
    print("five lines pasted into a GTK text view, the program on 4 pinned processors: the text ready until the"
          " window has taken the last line %.0f ms (runs: %s; goal: within 1500 ms), until the clipboard is put"
          " back %.0f ms (runs: %s)" % (statistics.median(taken), listed(taken), statistics.median(restored),
                                        listed(restored)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["copy", "memory", "start", "cli", "search", "popup", "dictation", "resident",
                                            "lines"])
    parser.add_argument("--varnoli", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "varnoli"))
    parser.add_argument("--copies", type=int, default=50)
    parser.add_argument("--cpus", default="0-3", help="resident, lines: the 4 processors the program is pinned to (first-last)")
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
    elif args.what == "popup":
        popup_paint(args.varnoli, args.runs or 20)
    elif args.what == "dictation":
        dictation(args.varnoli, args.runs or 3)
    elif args.what == "resident":
        resident(args.varnoli, args.runs or 3, args.cpus)
    elif args.what == "lines":
        pasted_lines(args.varnoli, args.runs or 5, args.cpus)
    else:
        memory(args.varnoli)


if __name__ == "__main__":
    main()
