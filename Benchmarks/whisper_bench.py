#!/usr/bin/env python3
"""whisper's own time on the default model's shape, the bundled whisper-cli paired with a native
build of the same source.

The model has large-v3-turbo's shape and random weights (make-whisper-turbo-model.py, 1.6 GB,
written once into build/whisper-bench/). Each run is one whisper-cli with the arguments the
program gives it (the threads as the program counts them: the physical cores it may use), on a
5 s and a 30 s clip; whisper-cli's own timings split it into the model's load, the encoder (the
mel spectrogram and the encode passes) and the decoder (the prompt, the decode and batched
decode passes and the sampling). The runs alternate bundled and native (A B A B) so that a
machine that gets busier slows both alike; medians are quoted.

The native build (GGML_NATIVE on: the compiler's -march=native, ggml's CPU code built into its
library) is made on demand into build/whisper-native from the source the main build fetched and
patched, holding the build lock while it compiles. It exists for this comparison only.

`window` pairs the program's run (the encoder's window sized to the speech, "-ac", and its thread
count) with whisper-cli's own default run (no arguments beyond the model and the clip: the whole
30 s window, whisper-cli's 4 threads), on 4 pinned processors and on all. `threads` runs the
program's arguments with 2, 4, 6 and 8 threads, on all processors. With --load every processor is
kept busy by stress-ng while they run, as on a machine at work.

    whisper_bench.py [builds|window|threads] [--runs 3] [--clips 5,30] [--load]
"""
import argparse
import contextlib
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
BUILD = os.path.join(ROOT, "build")
BUNDLED = os.path.join(BUILD, "lib", "varnoli", "whisper-cli")
SOURCE = os.path.join(BUILD, "whisper.cpp", "src", "whisper_cpp", "cpp", "whisper.cpp")
NATIVE_DIR = os.path.join(BUILD, "whisper-native")
NATIVE = os.path.join(NATIVE_DIR, "bin", "whisper-cli")
MODEL_DIR = os.path.join(BUILD, "whisper-bench")
MODEL_SCRIPT = os.path.join(ROOT, "Benchmarks", "make-whisper-turbo-model.py")
VOCABULARY = os.path.join(BUILD, "whisper.cpp", "vocabulary", "encoder.json")
BUILD_LOCK = "/tmp/varnoli-build.lock"
HEARD = "dictated into the entry"
SPOKEN = "Please write this sentence down for me."


def turbo_model(text=HEARD):
    """The turbo-shaped model that hears `text`, written once (again when its script changed)."""
    os.makedirs(MODEL_DIR, exist_ok=True)
    name = "turbo-%s.bin" % re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")
    path = os.path.join(MODEL_DIR, name)
    if not os.path.exists(path) or os.path.getmtime(path) < os.path.getmtime(MODEL_SCRIPT):
        if not os.path.exists(VOCABULARY):
            sys.exit("%s is missing: build the tests once (cmake --build build --target tebrin_tests)" % VOCABULARY)
        subprocess.run([sys.executable, MODEL_SCRIPT, "--vocabulary", VOCABULARY, "--text", text, "--output", path],
                       check=True)
    return path


def native_cli():
    """whisper-cli built with GGML_NATIVE from the main build's whisper.cpp source, built when missing."""
    if os.path.exists(NATIVE):
        return NATIVE
    if not os.path.exists(os.path.join(SOURCE, "CMakeLists.txt")):
        sys.exit("%s is missing: build the program once (cmake --build build --target varnoli)" % SOURCE)
    launcher = []
    if shutil.which("ccache"):
        launcher = ["-DCMAKE_C_COMPILER_LAUNCHER=ccache", "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"]
    # The bundled build's settings (cmake/Whisper.cmake) but for the processor: GGML_NATIVE on, so
    # ggml's CPU code is one library compiled for this very processor and no variants are loaded.
    configure = ["cmake", "-S", SOURCE, "-B", NATIVE_DIR, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                 "-DBUILD_SHARED_LIBS=ON", "-DCMAKE_BUILD_WITH_INSTALL_RPATH=ON", "-DCMAKE_INSTALL_RPATH=$ORIGIN",
                 "-DGGML_NATIVE=ON", "-DGGML_BACKEND_DL=OFF", "-DGGML_CPU_ALL_VARIANTS=OFF", "-DGGML_CCACHE=OFF",
                 "-DGGML_OPENMP=OFF", "-DGGML_BLAS=OFF", "-DGGML_CUDA=OFF", "-DGGML_VULKAN=OFF",
                 "-DWHISPER_BUILD_TESTS=OFF", "-DWHISPER_BUILD_EXAMPLES=ON", "-DWHISPER_BUILD_SERVER=OFF",
                 "-DWHISPER_SDL2=OFF", "-DWHISPER_CURL=OFF", "-DWHISPER_ALL_WARNINGS=OFF",
                 "-DCMAKE_PROJECT_whisper.cpp_INCLUDE=" + os.path.join(ROOT, "cmake", "WhisperExamples.cmake"),
                 *launcher]
    build = ["cmake", "--build", NATIVE_DIR, "--target", "whisper-cli", "-j", os.environ.get("JOBS", "6")]
    print("  building the native whisper-cli into %s (once)" % NATIVE_DIR, flush=True)
    with open(BUILD_LOCK, "a") as lock:
        import fcntl
        fcntl.flock(lock, fcntl.LOCK_EX)
        subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(build, check=True, stdout=subprocess.DEVNULL)
    return NATIVE


def threads(cpus=None):
    """The program's count (Recognition/TranscriberThreads.cpp): the physical cores among the
    processors it may use (this process's, or `cpus`), four at most."""
    cores = set()
    for cpu in cpus or os.sched_getaffinity(0):
        siblings = None
        for name in ("core_cpus_list", "thread_siblings_list"):
            try:
                with open("/sys/devices/system/cpu/cpu%d/topology/%s" % (cpu, name)) as f:
                    siblings = f.read().strip() or None
            except OSError:
                pass
            if siblings:
                break
        cores.add(siblings or "cpu%d" % cpu)
    return max(1, min(len(cores), 4))


def clip(folder, seconds):
    """A spoken sentence, repeated with pauses to fill `seconds` of 16 kHz mono."""
    path = os.path.join(folder, "clip-%ds.wav" % seconds)
    if not os.path.exists(path):
        speech = os.path.join(folder, "speech.wav")
        subprocess.run(["espeak-ng", "-w", speech, SPOKEN], check=True)
        subprocess.run(["sox", speech, "-r", "16000", "-c", "1", "-b", "16", path, "pad", "0", "1",
                        "repeat", str(seconds), "trim", "0", str(seconds)], check=True, stderr=subprocess.DEVNULL)
    return path


def warm(model):
    """The model file in the page cache, as after an earlier dictation."""
    with open(model, "rb") as f:
        while f.read(1 << 24):
            pass


TIMING = re.compile(r"whisper_print_timings:\s+(\w+) time =\s+([\d.]+) ms")


def window(speech_seconds, clip_seconds, language="en"):
    """The encoder's window the program gives a clip (Recognition/EncoderWindow.cpp): the speech in
    50ths of a second with a margin of 128, rounded up to 8, at least 384; none (the whole window) for
    clips over 22 s, for "auto" and where it would reach 1500."""
    if clip_seconds > 22 or language == "auto":
        return None
    frames = max((math.ceil(min(speech_seconds, clip_seconds) * 50) + 128 + 7) // 8 * 8, 384)
    return frames if frames < 1500 else None


def run(cli, model, wav, folder, ac=None, count=None, cpus=None, defaults=False):
    """One whisper-cli as the program starts it (less -np, which would hide the timings), with the
    encoder's window `ac` and `count` threads (the program's count by default), on the processors
    `cpus` (a set; all by default); with `defaults`, whisper-cli's own run: only the model, the clip
    and where the text goes. Its phases in ms, its wall time and its text."""
    base = os.path.join(folder, "out")
    argv = [cli, "-m", model, "-f", wav, "-otxt", "-of", base]
    if not defaults:
        argv += ["-l", "en", "-t", str(count or threads(cpus))] + (["-ac", str(ac)] if ac else [])
    if cpus:
        argv = ["taskset", "-c", ",".join(str(c) for c in sorted(cpus))] + argv
    begin = time.monotonic()
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace")
    wall = (time.monotonic() - begin) * 1000
    if done.returncode != 0:
        sys.exit("%s failed (%d):\n%s" % (cli, done.returncode, done.stderr[-2000:]))
    times = {name: float(ms) for name, ms in TIMING.findall(done.stderr)}
    with open(base + ".txt", encoding="utf-8") as f:
        text = f.read().strip()
    cpu = re.search(r"CPU : ([^\n]*)", done.stderr)
    return {"load": times["load"], "encoder": times["mel"] + times["encode"],
            "decoder": times["sample"] + times["decode"] + times["batchd"] + times["prompt"],
            "wall": wall, "text": text, "cpu": cpu.group(1).strip(" |") if cpu else "?"}


def compare(model, seconds, runs, folder):
    """Runs alternating bundled and native on a clip of `seconds`; their phases, per build."""
    wav = clip(folder, seconds)
    results = {"bundled": [], "native": []}
    for _ in range(runs):
        for name, cli in (("bundled", BUNDLED), ("native", native_cli())):
            results[name].append(run(cli, model, wav, folder))
    return results


def median(results, key):
    return statistics.median(r[key] for r in results)


def report(seconds, results):
    for name in ("bundled", "native"):
        rows = results[name]
        print("  %2d s clip, %-7s load %5.0f ms, encoder %6.0f ms, decoder %5.0f ms, whole run %6.0f ms"
              " (medians of %d; compute per run: %s)"
              % (seconds, name, median(rows, "load"), median(rows, "encoder"), median(rows, "decoder"),
                 median(rows, "wall"), len(rows),
                 ", ".join("%.0f" % (r["encoder"] + r["decoder"]) for r in rows)))
    ours = median(results["bundled"], "encoder") + median(results["bundled"], "decoder")
    best = median(results["native"], "encoder") + median(results["native"], "decoder")
    print("  %2d s clip: the bundled build's compute (encoder + decoder) is %.3fx the native build's (goal: within"
          " 1.05x); load %.3fx" % (seconds, ours / best,
                                   median(results["bundled"], "load") / median(results["native"], "load")))
    texts = {r["text"] for name in results for r in results[name]}
    if len(texts) != 1:
        print("  the builds' texts differ: %s" % sorted(texts))


@contextlib.contextmanager
def load(busy):
    """Every processor kept busy by stress-ng while the block runs, when `busy`."""
    if not busy:
        yield "at a quiet moment"
        return
    if not shutil.which("stress-ng"):
        sys.exit("stress-ng is not installed: scripts/install-deps")
    stress = subprocess.Popen(["stress-ng", "--cpu", str(os.cpu_count()), "--timeout", "3600"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        yield "with every processor busy (stress-ng --cpu %d)" % os.cpu_count()
    finally:
        stress.terminate()
        stress.wait()


def listed(rows, key="wall"):
    return ", ".join("%.0f" % r[key] for r in rows)


def window_rows(model, clips, runs, folder, busy):
    """The program's run beside whisper-cli's default run, paired A B A B, per clip and processors."""
    every = set(os.sched_getaffinity(0))
    pinned = set(sorted(every)[:4])
    with load(busy) as condition:
        print("  %s; the model in the page cache, its load in each run" % condition)
        for seconds in clips:
            wav = clip(folder, seconds)
            ac = window(seconds, seconds)
            for cpus, label in ((pinned, "4 pinned processors"), (every, "all %d processors" % len(every))):
                ours, baseline = [], []
                for _ in range(runs):
                    ours.append(run(BUNDLED, model, wav, folder, ac=ac, cpus=cpus))
                    baseline.append(run(BUNDLED, model, wav, folder, cpus=cpus, defaults=True))
                ratios = [a["wall"] / b["wall"] for a, b in zip(ours, baseline)]
                rerun = sum(1 for a, b in zip(ours, baseline) if not a["text"] or a["text"] != b["text"])
                print("  %2d s clip, %s: the program's run (-ac %s, -t %d) %.0f ms (encoder %.0f, runs %s), "
                      "whisper-cli's default run %.0f ms (encoder %.0f, runs %s): %.2fx (pairs: %s); texts empty or "
                      "unlike the whole window's: %d of %d"
                      % (seconds, label, ac or "none", threads(cpus), median(ours, "wall"), median(ours, "encoder"),
                         listed(ours), median(baseline, "wall"), median(baseline, "encoder"), listed(baseline),
                         statistics.median(ratios), ", ".join("%.2f" % r for r in ratios), rerun, len(ours)))


def thread_rows(model, clips, runs, folder, busy):
    """The program's run with 2, 4, 6 and 8 threads on all processors, the counts in turn run by run."""
    counts = [2, 4, 6, 8]
    with load(busy) as condition:
        print("  %s; the model in the page cache" % condition)
        for seconds in clips:
            wav = clip(folder, seconds)
            rows = {count: [] for count in counts}
            for _ in range(runs):
                for count in counts:
                    rows[count].append(run(BUNDLED, model, wav, folder, ac=window(seconds, seconds), count=count))
            for count in counts:
                print("  %2d s clip, %d threads: whole run %.0f ms (load %.0f, encoder %.0f, decoder %.0f; runs %s)"
                      % (seconds, count, median(rows[count], "wall"), median(rows[count], "load"),
                         median(rows[count], "encoder"), median(rows[count], "decoder"), listed(rows[count])))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("what", nargs="?", default="builds", choices=["builds", "window", "threads"])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--clips", default=None, help="clip lengths in seconds (5,30; for window and threads 5,20)")
    parser.add_argument("--load", action="store_true", help="every processor busy with stress-ng meanwhile")
    args = parser.parse_args()
    clips = [int(s) for s in (args.clips or ("5,30" if args.what == "builds" else "5,20")).split(",")]
    model = turbo_model()
    folder = tempfile.mkdtemp(prefix="varnoli-whisper-perf-")
    if args.what != "builds":
        try:
            warm(model)
            (window_rows if args.what == "window" else thread_rows)(model, clips, args.runs, folder, args.load)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        return
    native_cli()
    try:
        warm(model)
        first = None
        for seconds in clips:
            results = compare(model, seconds, args.runs, folder)
            if first is None:
                first = results
                print("  threads %d; bundled CPU: %s; native CPU: %s" % (threads(), results["bundled"][0]["cpu"],
                                                                          results["native"][0]["cpu"]))
            report(seconds, results)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
