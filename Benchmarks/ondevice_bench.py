#!/usr/bin/env python3
"""The on-device language model's runtime (the bundled llama-server) and what the program adds to it.

  cold start  llama-server started as the program starts it (a clean environment, its own folder as
              the working folder, umask 077, a Unix socket in a 0700 folder) until GET /health
              answers 200 over the socket
  overhead    format dictations in the running program with the default settings (the on-device
              model), a small whisper model that hears one sentence, a private pulseaudio, openbox and
              a GTK entry in front: from the program's debug lines, whisper's answer until the
              formatted text, less the model's own time for the same work (the server's `timings`,
              prompt and generation, asked of the same runtime over its socket after each dictation);
              goal: under 30 ms. On a busy machine the runtime's threads (one per processor the
              program may use) wait on each other: --cpus pins the program, and so the runtime
  memory      the program's resident memory (VmRSS) before the runtime ran and after the dictations,
              beside the runtime's own: a loaded model lives in the llama-server process alone
  shape       the default model's shape (Qwen2.5-1.5B-Instruct at Q4_K_M, random weights that answer
              chosen texts: make-llm-model.py, written once into build/ondevice-bench/) in the running
              program, with its default prompts: from whisper's answer until the text is pasted, for a
              format dictation, a voice edit of a selection in the entry and a translation: the first
              use of each kind (nothing saved: its instructions read ahead at its key, and saved), the
              first after the program started again (the saved reading taken up by the new runtime) and
              later ones, right after the first and mixed with the other kinds; beside the goals (the first
              format within 1.5 s, voice edit's first within 3 s) and the runtime's own timings of each
              request (prompt tokens read and cached, tokens written). The program is pinned to --cpus
              (4,5,6,7 by default, a laptop's share); with --load, stress-ng keeps those processors busy
              with three workers each, and every request must still be answered. Voice edit reads the
              selection over the accessibility bus: the mode runs itself on a private one

The model is the tests' tiny GGUF (Tests/EndToEnd/Fixtures/make-tiny-llama-model.py, written once
into build/ondevice-bench/), or any GGUF file given with --model.

    ondevice_bench.py [--runs 5] [--model FILE] [--cpus 6,7]
    ondevice_bench.py shape [--runs 3] [--cpus 4,5,6,7] [--load]
"""
import argparse
import contextlib
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from instance_bench import DictationDesk, log_time, ms, recogniser_run, wait  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
BUILD = os.path.join(ROOT, "build")
SERVER = os.path.join(BUILD, "lib", "varnoli", "llama-server")
WHISPER = os.path.join(BUILD, "lib", "varnoli", "whisper-cli")
FIXTURES = os.path.join(ROOT, "Tests", "EndToEnd", "Fixtures")
VOCABULARY = os.path.join(BUILD, "whisper.cpp", "vocabulary", "encoder.json")
BENCH_DIR = os.path.join(BUILD, "ondevice-bench")
HEARD = "dictated into the entry"
FORMATTED = "Dictated into the entry."
SELECTED = "see you tomorrow"
EDITED = "I look forward to seeing you tomorrow."
TRANSLATED = "エントリーに入力しました。"


def written(path, argv):
    """`path`, written by `argv` once (again when a fixture script is newer)."""
    scripts = [a for a in argv if a.endswith(".py")]
    if not os.path.exists(path) or any(os.path.getmtime(path) < os.path.getmtime(s) for s in scripts):
        subprocess.run(argv, check=True)
    return path


def tiny_model():
    os.makedirs(BENCH_DIR, exist_ok=True)
    return written(os.path.join(BENCH_DIR, "tiny.gguf"),
                   [sys.executable, os.path.join(FIXTURES, "make-tiny-llama-model.py"),
                    "--output", os.path.join(BENCH_DIR, "tiny.gguf"), "--answer", FORMATTED])


def whisper_model():
    """The tests' small whisper model, made to hear HEARD in any audio."""
    if not os.path.exists(VOCABULARY):
        sys.exit("%s is missing: build the tests once (cmake --build build --target endtoend_tests)" % VOCABULARY)
    silent = written(os.path.join(BENCH_DIR, "silent.bin"),
                     [sys.executable, os.path.join(FIXTURES, "make-whisper-test-model.py"), "--vocabulary", VOCABULARY,
                      "--output", os.path.join(BENCH_DIR, "silent.bin")])
    return written(os.path.join(BENCH_DIR, "hearing.bin"),
                   [sys.executable, os.path.join(FIXTURES, "whisper-model-hears.py"), "--model", silent, "--text", HEARD,
                    "--output", os.path.join(BENCH_DIR, "hearing.bin")])


def http(path, method, route, body=None, timeout=60):
    """One HTTP/1.1 request over the Unix socket at `path`: (status, parsed JSON body or None)."""
    payload = json.dumps(body).encode() if body is not None else b""
    head = "%s %s HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nContent-Type: application/json\r\n" \
           "Content-Length: %d\r\n\r\n" % (method, route, len(payload))
    with socket.socket(socket.AF_UNIX) as s:
        s.settimeout(timeout)
        s.connect(path)
        s.sendall(head.encode() + payload)
        data = b""
        while True:
            piece = s.recv(65536)
            if not piece:
                break
            data += piece
    header, _, content = data.partition(b"\r\n\r\n")
    status = int(header.split(b" ", 2)[1])
    if b"transfer-encoding: chunked" in header.lower():
        chunks, rest = b"", content
        while rest:
            size, _, rest = rest.partition(b"\r\n")
            size = int(size, 16)
            if not size:
                break
            chunks, rest = chunks + rest[:size], rest[size + 2:]
        content = chunks
    try:
        return status, json.loads(content)
    except ValueError:
        return status, None


def healthy(path):
    try:
        return http(path, "GET", "/health", timeout=2)[0] == 200
    except OSError:
        return False


def start_server(model, folder):
    """llama-server as the program starts it; (process, socket path, seconds until /health is 200)."""
    run = os.path.join(folder, "run")
    os.makedirs(run, mode=0o700, exist_ok=True)
    sock = os.path.join(run, "llama.sock")
    if os.path.exists(sock):
        os.unlink(sock)
    threads = str(max(1, len(os.sched_getaffinity(0))))
    begin = time.monotonic()
    process = subprocess.Popen(
        [SERVER, "-m", model, "--host", sock, "--no-ui", "--no-slots", "-t", threads, "-np", "1", "-c", "4096"],
        cwd=os.path.dirname(SERVER), env={"PATH": "/usr/bin:/bin", "GGML_NO_BACKTRACE": "1"},
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        preexec_fn=lambda: os.umask(0o077))
    wait(lambda: healthy(sock) or process.poll() is not None, 600, 0.002)
    if process.poll() is not None:
        sys.exit("llama-server ended while loading %s (exit %d)" % (model, process.returncode))
    return process, sock, time.monotonic() - begin


def model_time(sock, messages):
    """The server's own time for one chat request (prompt and generation, ms) and the whole round trip."""
    begin = time.monotonic()
    status, answer = http(sock, "POST", "/v1/chat/completions", {"messages": messages, "temperature": 0})
    whole = ms(time.monotonic() - begin)
    if status != 200 or not answer:
        sys.exit("the runtime answered %d: %s" % (status, answer))
    timings = answer["timings"]
    return timings["prompt_ms"] + timings["predicted_ms"], whole


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def mapped_kib(pid, path):
    """How much of the file at `path` the process has mapped (its Rss in smaps), in KiB."""
    total, inside = 0, False
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            if line[0] in "0123456789abcdef" and "-" in line.split()[0]:
                inside = line.rstrip().endswith(" " + path)
            elif inside and line.startswith("Rss:"):
                total += int(line.split()[1])
    return total


def runtime_of(model):
    """The llama-server running `model`: (pid, its socket), or (0, "")."""
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                words = f.read().decode(errors="replace").split("\0")
        except OSError:
            continue
        if words and os.path.basename(words[0]) == "llama-server" and "-m" in words and \
                words[words.index("-m") + 1] == model and "--host" in words:
            return int(name), words[words.index("--host") + 1]
    return 0, ""


def cold_start(model, runs):
    folder = tempfile.mkdtemp(prefix="varnoli-ondevice-perf-")
    starts, rss = [], []
    try:
        for _ in range(runs):
            process, sock, seconds = start_server(model, folder)
            starts.append(ms(seconds))
            rss.append(rss_kib(process.pid))
            process.terminate()
            process.wait(30)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("runtime cold start, exec until /health 200: median %.0f ms (runs: %s); its resident memory %.1f MiB"
          % (statistics.median(starts), ", ".join("%.0f" % t for t in starts), statistics.median(rss) / 1024))


def dictations(varnoli, model, runs, cpus):
    settings = {"whisper_cli": WHISPER, "whisper_model": whisper_model(), "recognition_backend": "whisper",
                "spoken_language": "en", "sounds": False, "local_model": model}
    pinned = ["taskset", "-c", cpus] if cpus else []
    with DictationDesk(varnoli, settings, "varnoli-ondevice-perf-", pinned) as desk:
        instance, log = desk.instance, desk.log
        time.sleep(1)  # the instance settles after its launch before its memory is read
        before = rss_kib(instance.pid)
        steps, requests, own, failed, resident = [], [], [], [], []
        for _ in range(runs):
            lines = desk.dictate(2, 120)
            # whisper's answer: its helper's, or a whisper-cli run's
            exited = [log_time(line) for line in lines if "whisper helper: answered in " in line or "whisper-cli exited" in line]
            done = [log_time(line) for line in lines if "formatted=" in line]
            if not exited or not done or not any(FORMATTED in line for line in lines if "formatted=" in line):
                failed.append(next((line[24:] for line in lines if "formatting skipped" in line), "no formatted text"))
                continue
            steps.append(ms(done[0] - exited[0]))
            # The request's round trip as the program logs it (socket, HTTP, the model's work).
            trip = [float(l.rsplit("elapsed_ms=", 1)[1].split()[0]) for l in lines
                    if "id=on-device stage=http event=end" in l]
            requests.append(trip[-1] if trip else float("nan"))
            resident.append(rss_kib(instance.pid))
            # The model's own time, paired: the same work (the tiny model's prompt is one token
            # whatever the messages say, its answer the same words) asked of the same runtime.
            server, sock = runtime_of(model)
            if server:
                own.append(model_time(sock, [{"role": "system", "content": "x " * 1500},
                                             {"role": "user", "content": HEARD}]))
        after = rss_kib(instance.pid)
        server, sock = runtime_of(model)
        if not server:
            sys.exit("no runtime ran the model; the log says:\n" + "\n".join(log()[-30:]))
        server_rss = rss_kib(server)
        in_program, in_runtime = mapped_kib(instance.pid, model), mapped_kib(server, model)
        desk.quit_program()
        if failed:
            print("  %d dictations were not formatted: %s" % (len(failed), "; ".join(failed)))
        if steps and own:
            step, request = statistics.median(steps), statistics.median(requests)
            model_ms = statistics.median(t for t, _ in own)
            http_ms = statistics.median(whole - t for t, whole in own)
            print("format dictation, whisper's answer until the formatted text: median %.0f ms (runs: %s), of which"
                  " the request's round trip %.1f ms (runs: %s)"
                  % (step, ", ".join("%.0f" % t for t in steps), request, ", ".join("%.1f" % t for t in requests)))
            print("  the model's own time for the same work asked directly %.1f ms, that request's HTTP beyond it"
                  " %.1f ms; the program's overhead beyond the model: %.1f ms (goal: under 30 ms)"
                  % (model_ms, http_ms, step - request + http_ms))
        print("the program's resident memory: %.1f MiB before the runtime ran, after each dictation %s MiB"
              " (the model loaded), %.1f MiB at the end; the runtime's own %.1f MiB"
              % (before / 1024, ", ".join("%.1f" % (r / 1024) for r in resident), after / 1024, server_rss / 1024))
        print("  the model file's pages resident in the program: %d KiB; in the runtime: %d KiB (the file is %d KiB)"
              % (in_program, in_runtime, os.path.getsize(model) // 1024))


def shape_model():
    """The default model's shape at Q4_K_M, answering formatting, voice edit (known by its
    instructions' first words) and translation (by its own) with the texts above; written once."""
    os.makedirs(BENCH_DIR, exist_ok=True)
    script = os.path.join(ROOT, "Benchmarks", "make-llm-model.py")
    # The writer needs numpy: this interpreter's, else the system's (Debian's python3-numpy).
    python = sys.executable
    if subprocess.run([python, "-c", "import numpy"], stderr=subprocess.DEVNULL).returncode != 0:
        python = "/usr/bin/python3"
    path = os.path.join(BENCH_DIR, "qwen2.5-1.5b-shape-q4_k_m.gguf")
    return written(path, [python, script, "--output", path, "--answer", FORMATTED,
                          "--when", "You edit text for the user", "<answer>%s</answer>" % EDITED,
                          "--when", "You are a translator", TRANSLATED])


class ShapeDesk(DictationDesk):
    """The dictation desk with voice edit's and translation's keys, an entry that can hold a selection,
    and the runtime's timings of each request read from the program's log."""

    def _start(self, *args):
        super()._start(*args)
        screen = self.screen

        def error(problem, request):
            # DAMAGE refuses the entry's input-only windows, which never draw.
            from Xlib import error as errors
            if isinstance(problem, errors.BadMatch) and \
                    problem.major_opcode == screen.display.display.get_extension_major("DAMAGE"):
                return
            screen._error(problem, request)
        screen.display.set_error_handler(error)

    def open_entry(self, text="", selected=0):
        """A fresh zenity entry in front holding `text`, its first `selected` characters selected."""
        if self.entry:
            self.entry.terminate()
            self.entry.wait(10)
        on_display = dict(os.environ, DISPLAY=self.display.name)
        self.entry = subprocess.Popen(["zenity", "--entry", "--title=Target", "--entry-text=" + text], env=on_display,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait(lambda: subprocess.run(["xdotool", "getactivewindow", "getwindowname"], env=on_display,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout == b"Target\n")
        keys = ["End", "Home"] + ["shift+Right"] * selected
        subprocess.run(["xdotool", "key", "--delay", "30"] + keys, env=on_display, check=True)

    def record(self, chords, armed, seconds, ended, timeout):
        """`chords` start a recording (the log says `armed`), `seconds` of speech, the key again ends it;
        the log lines once one of `ended` is written."""
        seen = len(self.log())
        for chord in chords:
            self.screen.keys(*chord)
        wait(lambda: any(armed in line for line in self.log()[seen:]))
        wait(lambda: any("recorder: first captured audio frame" in line for line in self.log()[seen:]))
        time.sleep(seconds)
        if chords == VOICE_KEY_DOUBLE_TAP:
            self.screen.hold("Control_R", 0.1)  # a press of the voice key ends a hands-free recording
        else:
            for chord in chords:
                self.screen.keys(*chord)
        try:
            wait(lambda: any(mark in line for line in self.log()[seen:] for mark in ended), timeout)
        except RuntimeError:
            sys.exit("the request did not end; the log says:\n" + "\n".join(
                [line for line in self.log()[seen:] if "silence detector" not in line][-30:]))
        # The paste ends once the entry has fetched the text: closing it sooner would leave the text
        # unread on the clipboard, which the program rightly reports as a failed paste.
        wait(lambda: any("dictation: pasted " in line for line in self.log()[seen:]) or
             any("[WARN]" in line or "[ERROR]" in line for line in self.log()[seen:]), 10)
        return self.log()[seen:]


VOICE_KEY_DOUBLE_TAP = (("Control_R",), ("Control_R",))
KINDS = {
    # kind: (the key chords, what the log says once it records, speech seconds, what it says once done,
    # what it says of the answer)
    "format": (VOICE_KEY_DOUBLE_TAP, "dictation hotkey format -> started(format)", 5,
               ("dictation: insert: ", "dictation: ended as failed"), "formatted=「%s」" % FORMATTED),
    "voice edit": ((("Super_L", "Alt_L", "e"),), "voice edit: recording the instruction for %d selected chars" % len(SELECTED),
                   2, ("voice edit: %d -> " % len(SELECTED), "voice edit: the model did not answer",
                       "voice edit: answer discarded", "left as it was"), "-> 「%s」" % EDITED),
    "translation": ((("Super_L", "Alt_L", "t"),), "dictation hotkey translate -> started(translate)", 5,
                    ("dictation: insert: ", "dictation: ended as failed"), "translated=「%s」" % TRANSLATED),
}


def runtime_timings(line):
    """(read, cached, written, read ms, written ms) from the program's note of the runtime's timings."""
    import re
    found = re.search(r"read (\d+) prompt tokens in (\d+) ms \((\d+) cached\), wrote (\d+) in (\d+) ms", line)
    return tuple(int(found.group(i)) for i in (1, 3, 4, 2, 5)) if found else None


def one_request(desk, kind):
    """One request of `kind` in the program: (ms from whisper's answer until the paste key, the
    runtime's timings of each request after whisper's answer, the instructions read ahead, a failure or None)."""
    chords, armed, seconds, ended, text = KINDS[kind]
    if kind == "voice edit":
        desk.open_entry(SELECTED, len(SELECTED))
    lines = desk.record(chords, armed, seconds, ended, 600)
    started = next(log_time(line) for line in lines if armed in line)
    _, answered = recogniser_run(lines, started)
    pasted = [log_time(line) for line in lines
              if "paste key sent to the window in front" in line and log_time(line) >= answered]
    ahead = [runtime_timings(line) for line in lines if "on-device model: instructions read ahead" in line]
    restored = [line[line.index("instructions restored"):] for line in lines
                if "on-device model: instructions restored" in line]
    requests = [runtime_timings(line) for line in lines if "on-device model: read " in line and log_time(line) >= answered]
    # Where the time went: when each request to the runtime started, in ms after whisper's answer.
    spans = ["%+.0f" % ms(log_time(line) - answered) for line in lines
             if "id=on-device stage=http event=start" in line and log_time(line) >= answered]
    failure = None
    if not pasted or not any(text in line for line in lines):
        problems = [line[24:] for line in lines if "[WARN]" in line or "[ERROR]" in line]
        failure = problems[-1] if problems else "the answer was not pasted"
    return (ms(pasted[0] - answered) if pasted else None), [r for r in requests if r], [a for a in ahead if a], \
        failure, spans, restored


@contextlib.contextmanager
def load(busy, cpus):
    """The processors `cpus` kept busy by stress-ng, three workers each, while the block runs, when `busy`."""
    if not busy:
        yield "at a quiet moment"
        return
    if not shutil.which("stress-ng"):
        sys.exit("stress-ng is not installed: scripts/install-deps")
    count = sum(int(last or first) - int(first) + 1
                for first, _, last in (part.partition("-") for part in cpus.split(",")))
    workers = 3 * count
    stress = subprocess.Popen(["taskset", "-c", cpus, "stress-ng", "--cpu", str(workers), "--timeout", "3600"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        yield "with those processors busy (stress-ng --cpu %d on them)" % workers
    finally:
        stress.terminate()
        stress.wait()


def shape(varnoli, runs, cpus, busy):
    if not os.environ.get("VARNOLI_BENCH_BUS"):
        # The selection is read over the accessibility bus, as on a desktop: a private session bus with
        # it, for this run alone.
        script = os.path.join(ROOT, "Tests", "EndToEnd", "with-accessibility-bus.sh")
        os.execvpe("dbus-run-session", ["dbus-run-session", "--", script, sys.executable] + sys.argv,
                   dict(os.environ, VARNOLI_BENCH_BUS="1"))
    import whisper_bench
    model = shape_model()
    settings = {"whisper_cli": WHISPER, "whisper_model": whisper_model(), "recognition_backend": "whisper",
                "spoken_language": "en", "sounds": False, "local_model": model, "output_language": "ja",
                "hotkey_edit_selection": "ctrl+alt+e", "listening_display": "instant"}
    pinned = ["taskset", "-c", cpus]
    order = ["format", "format", "voice edit", "voice edit", "translation", "translation"] + \
        ["format", "voice edit", "translation"] * runs
    results = {kind: [] for kind in KINDS}
    whisper_bench.warm(model)
    with load(busy, cpus) as condition, \
            ShapeDesk(varnoli, settings, "varnoli-ondevice-shape-", pinned) as desk:
        desk.screen.drain()
        # The first use of each kind: nothing is saved yet, its instructions are read and saved. Then
        # the program starts again, as after a log-out, and its runtime takes up what was saved.
        for kind in KINDS:
            results[kind].append(one_request(desk, kind))
        desk.quit_program()
        desk.start_program()
        for kind in order:
            results[kind].append(one_request(desk, kind))
        runtime_log = [line[24:] for line in desk.log() if "on-device model: runtime" in line]
        desk.quit_program()
        # The program's log, for a closer look at where the time went.
        kept = os.path.join(BENCH_DIR, "shape-%s.log" % ("load" if busy else "quiet"))
        shutil.copyfile(desk.log_file, kept)
    print("  %s; the program pinned to processors %s; the model %s (%.0f MB)"
          % (condition, cpus, os.path.basename(model), os.path.getsize(model) / 1e6))
    print("  the runtime: %s" % "; ".join(runtime_log))
    goals = {"format": 1500, "voice edit": 3000}
    failed = 0
    for kind, rows in results.items():
        labels = ["first use, nothing saved yet", "first after the program's start", "second, right after"] + \
            ["later, mixed with the other kinds"] * (len(rows) - 3)
        for label in dict.fromkeys(labels):
            picked = [row for row, name in zip(rows, labels) if name == label]
            times = [row[0] for row in picked if row[3] is None and row[0] is not None]
            failures = [row[3] for row in picked if row[3] is not None]
            failed += len(failures)
            figure = ("%.0f ms" % statistics.median(times)) if times else "no answer"
            goal = "; goal: within %d ms" % goals[kind] if kind in goals and label.startswith("first") else ""
            detail = ", ".join("%.0f" % t for t in times) if len(picked) > 1 else ""
            print("  %-11s %-34s whisper's answer until the paste key %s%s%s"
                  % (kind, label, figure, " (runs: %s)" % detail if detail else "", goal))
            for row in picked:
                requests = "; ".join("read %d (%d cached) in %d ms, wrote %d in %d ms" % (r[0], r[1], r[3], r[2], r[4])
                                     for r in row[1])
                ahead = "; ".join(["read %d (%d cached) in %d ms" % (a[0], a[1], a[3]) for a in row[2]] + row[5])
                print("      %s ms; the runtime's requests after whisper's answer (sent at %s ms): %s%s%s"
                      % ("%.0f" % row[0] if row[0] is not None else "-", ", ".join(row[4]) or "none", requests or "none",
                         "; read ahead since the key: " + ahead if ahead else "", "; FAILED: " + row[3] if row[3] else ""))
    print("  requests that failed: %d of %d (goal: none); the program's log: %s" % (failed, len(order) + len(KINDS), kept))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", nargs="?", default="overhead", choices=["overhead", "shape"],
                        help="overhead: cold start, overhead and memory (the default); shape: the real model's shape")
    parser.add_argument("--varnoli", default=os.path.join(BUILD, "bin", "varnoli"))
    parser.add_argument("--model", help="a GGUF model file (default: the tests' tiny model)")
    parser.add_argument("--runs", type=int, default=None, help="runs per row (5; shape: 3 mixed rounds)")
    parser.add_argument("--load", action="store_true", help="shape: stress-ng keeps the pinned processors busy")
    parser.add_argument("--cpus", help="run the program (and so the runtime, which uses the processors the program"
                                       " may use) on these processors only, as taskset -c takes them")
    args = parser.parse_args()
    if not os.path.exists(SERVER):
        sys.exit("%s is missing: build the program (cmake --build build --target varnoli)" % SERVER)
    if args.what == "shape":
        shape(args.varnoli, args.runs or 3, args.cpus or "4,5,6,7", args.load)
        return
    model = os.path.abspath(args.model) if args.model else tiny_model()
    cold_start(model, args.runs or 5)
    dictations(args.varnoli, model, args.runs or 5, args.cpus)


if __name__ == "__main__":
    main()
