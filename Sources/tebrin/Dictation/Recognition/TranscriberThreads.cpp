#include "tebrin/Dictation/Recognition/Transcriber.h"

#include "Platform/Processors.h"

#include <algorithm>

namespace varnoli::Transcriber {

namespace {

// Past four threads whisper's steps wait more on the slowest thread than they gain: on this kind
// of machine six ran no faster than four, and eight took twice as long, at a quiet moment as under
// load.
constexpr int mostThreads = 4;

}  // namespace

// Asked at each run: the processors a process may use can change while it runs (taskset -p).
int threadCount() { return std::min(Processors::physicalCores(Processors::allowed()), mostThreads); }

}  // namespace varnoli::Transcriber
