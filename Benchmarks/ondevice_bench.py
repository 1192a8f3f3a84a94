#!/usr/bin/env python3
"""The on-device language model's runtime (the bundled llama-server) and what the program adds to it.

  cold start  llama-server started as the program starts it (a clean environment, its own folder as
              the working folder, umask 077, a Unix socket in a 0700 folder) until GET /health
              answers 200 over the socket
  overhead    format dictations in the running program with the default settings (the on-device
              model), a small whisper model that hears one sentence, a private pulseaudio, openbox and
              a GTK entry in front: from the program's debug lines, whisper-cli's exit until the
              formatted text, less the model's own time for the same work (the server's `timings`,
              prompt and generation, asked of the same runtime over its socket after each dictation);
              goal: under 30 ms. On a busy machine the runtime's threads (one per processor the
              program may use) wait on each other: --cpus pins the program, and so the runtime
  memory      the program's resident memory (VmRSS) before the runtime ran and after the dictations,
              beside the runtime's own: a loaded model lives in the llama-server process alone

The model is the tests' tiny GGUF (Tests/EndToEnd/Fixtures/make-tiny-llama-model.py, written once
into build/ondevice-bench/), or any GGUF file given with --model.

    ondevice_bench.py [--runs 5] [--model FILE] [--cpus 6,7]
"""
import argparse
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
from instance_bench import DictationDesk, log_time, ms, wait  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
BUILD = os.path.join(ROOT, "build")
SERVER = os.path.join(BUILD, "lib", "varnoli", "llama-server")
WHISPER = os.path.join(BUILD, "lib", "varnoli", "whisper-cli")
FIXTURES = os.path.join(ROOT, "Tests", "EndToEnd", "Fixtures")
VOCABULARY = os.path.join(BUILD, "whisper.cpp", "vocabulary", "encoder.json")
BENCH_DIR = os.path.join(BUILD, "ondevice-bench")
HEARD = "dictated into the entry"
FORMATTED = "Dictated into the entry."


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
            exited = [log_time(line) for line in lines if "whisper-cli exited" in line]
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
            print("format dictation, whisper-cli's exit until the formatted text: median %.0f ms (runs: %s), of which"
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--varnoli", default=os.path.join(BUILD, "bin", "varnoli"))
    parser.add_argument("--model", help="a GGUF model file (default: the tests' tiny model)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cpus", help="run the program (and so the runtime, which uses the processors the program"
                                       " may use) on these processors only, as taskset -c takes them")
    args = parser.parse_args()
    if not os.path.exists(SERVER):
        sys.exit("%s is missing: build the program (cmake --build build --target varnoli)" % SERVER)
    model = os.path.abspath(args.model) if args.model else tiny_model()
    cold_start(model, args.runs)
    dictations(args.varnoli, model, args.runs, args.cpus)


if __name__ == "__main__":
    main()
