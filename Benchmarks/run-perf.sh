#!/bin/sh
# The performance rows of the running program, each with its reference where one is measured in
# the same run. Figures are noisy on a loaded machine: run it a few times and take the medians.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target varnoli ApiBenchmark HistoryBenchmark >/dev/null

echo "== Decoding history.jsonl (10,000 and 100,000 rows), cold in a fresh process and warm, against jq -c ."
build/bin/HistoryBenchmark --benchmark_filter='(JqReference|DecodeCold|DecodeWarm)/(10000|100000)/' 2>/dev/null

echo "== Adding one copy to a 10,000-row history (merge and atomic rewrite, no fsync)"
build/bin/HistoryBenchmark --benchmark_filter='AddCopy/10000$' 2>/dev/null

echo "== API search over 10,000 rows: the first search once the socket answers, the first after the"
echo "   start-up pass, later ones (p50/p99), one right after each copy, and the pass itself"
build/bin/ApiBenchmark --benchmark_filter='Search' 2>/dev/null

echo "== API search in the running instance: the first once its socket answers (the start-up pass"
echo "   begins while the instance is still starting), and later ones"
python3 Benchmarks/instance_bench.py search --runs "${SEARCH_STARTS:-5}"

echo "== A copy made with xclip, from the moment xclip owns the clipboard, until the API lists it and until"
echo "   it is in history.jsonl, with 10,000 rows and, the reference, with an empty history (the real"
echo "   varnoli under a private Xvfb)"
python3 Benchmarks/instance_bench.py copy --copies "${COPIES:-50}"

echo "== Resident memory of a running instance with 10,000 text rows, after the popup was opened and"
echo "   searched and the API searched"
python3 Benchmarks/instance_bench.py memory

echo "== The popup's paint with 10,000 rows, its first open after a start and the later ones: the hotkey"
echo "   (an XTEST key event) until its window is mapped and drawn, paired with \`copyq show\` (10,000"
echo "   items) until CopyQ's window is"
python3 Benchmarks/instance_bench.py popup --runs "${POPUPS:-20}"

echo "== whisper's own time on the default model's shape (large-v3-turbo's, random weights) for a 5 s and"
echo "   a 30 s clip: the model's load, the encoder and the decoder, the bundled whisper-cli paired with a"
echo "   native build of the same source (built once into build/whisper-native)"
python3 Benchmarks/whisper_bench.py --runs "${WHISPER_RUNS:-3}"

echo "== whisper-cli as the program runs it (the encoder's window sized to the speech, its threads) beside"
echo "   whisper-cli's own default run of the same clip (the whole window, 4 threads), 5 s and 20 s of speech"
echo "   on the default model's shape, on 4 pinned processors and on all, at a quiet moment and with every"
echo "   processor busy"
python3 Benchmarks/whisper_bench.py window --runs "${WHISPER_RUNS:-3}"
python3 Benchmarks/whisper_bench.py window --runs "${WHISPER_RUNS:-3}" --load

echo "== whisper-cli as the program runs it with 2, 4, 6 and 8 threads, at a quiet moment and with every"
echo "   processor busy"
python3 Benchmarks/whisper_bench.py threads --runs "${WHISPER_RUNS:-3}" --clips 5
python3 Benchmarks/whisper_bench.py threads --runs "${WHISPER_RUNS:-3}" --clips 5 --load

echo "== Dictation: the voice key until the first captured audio frame; for 5 s of speech, the stop key"
echo "   until the paste key in whole, beside whisper's best compute for the clip (the default model's"
echo "   shape, a private pulseaudio, a GTK entry in front)"
python3 Benchmarks/instance_bench.py dictation --runs "${DICTATIONS:-3}"

echo "== Dictation with whisper kept loaded by its helper: the program on 4 pinned processors, the stop"
echo "   key until the paste key of later 5 s dictations, against whisper-cli's own default run of the clip"
python3 Benchmarks/instance_bench.py resident --runs "${DICTATIONS:-3}"

echo "== A dictation of five lines pasted into a GTK text view (paste last's hotkey), the program on 4"
echo "   pinned processors: the text ready until the window has taken the last line, and until the"
echo "   clipboard is put back"
python3 Benchmarks/instance_bench.py lines --runs "${PASTES:-5}"

echo "== The on-device language model's runtime (the bundled llama-server, the tests' tiny model, or"
echo "   ONDEVICE_MODEL=<a GGUF file>): its cold start until /health answers, the program's own time per"
echo "   format dictation beyond the model's (the runtime's timings), and the program's resident memory"
echo "   before and after the model is loaded beside the runtime's (ONDEVICE_CPUS=6,7 pins the program and"
echo "   its runtime to those processors, for a busy machine)"
python3 Benchmarks/ondevice_bench.py --runs "${ONDEVICE_RUNS:-5}" ${ONDEVICE_MODEL:+--model "$ONDEVICE_MODEL"} \
  ${ONDEVICE_CPUS:+--cpus "$ONDEVICE_CPUS"}

echo "== The on-device model of the default model's shape (Qwen2.5-1.5B-Instruct at Q4_K_M, random weights that"
echo "   answer chosen texts; written and quantized once with llama.cpp's own tools) in the running program"
echo "   pinned to 4 processors (SHAPE_CPUS): whisper's answer until the paste key of a format dictation, a voice"
echo "   edit and a translation, the first of each after the start and later ones, beside the goals; at a quiet"
echo "   moment and with those processors busy, where no request may fail"
python3 Benchmarks/ondevice_bench.py shape --runs "${SHAPE_RUNS:-3}" --cpus "${SHAPE_CPUS:-4,5,6,7}"
python3 Benchmarks/ondevice_bench.py shape --runs "${SHAPE_RUNS:-3}" --cpus "${SHAPE_CPUS:-4,5,6,7}" --load

# CopyQ (the Debian package copyq, which scripts/install-deps installs) is the reference of the
# popup row above and the next two, its server on the same private Xvfb with a private home.
command -v copyq >/dev/null || echo "(copyq is not installed: scripts/install-deps, for the references)"
echo "== Start of an instance with 10,000 rows until its control socket answers, paired with CopyQ's"
echo "   server start until \`copyq count\` answers"
python3 Benchmarks/instance_bench.py start --runs "${STARTS:-7}"

echo "== varnoli show, search and --version as whole processes, paired with \`copyq read 0\`"
python3 Benchmarks/instance_bench.py cli --runs "${CALLS:-50}"
