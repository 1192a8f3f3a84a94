#include "tebrin/Dictation/Recognition/Transcriber.h"

#include "Platform/Processors.h"

#include <algorithm>
#include <thread>

namespace varnoli::Transcriber {

namespace {

// Measured on the default models' shapes (whisper turbo, 5 s; the language model, Q4): four
// threads won at a quiet moment (whisper 6.8 s against 8.6 with two; six ran no faster, eight took
// twice as long) and two with every core busy (whisper 13.4 s against 16.0 with four, the language
// model 36 s against 62).
constexpr int mostThreads = 4, fewestThreads = 2;

}  // namespace

int threadCount(int cores, int allowedProcessors, int machineProcessors, int runnable) {
    const int others = std::max(0, runnable - 1);
    const int othersHere = machineProcessors > 0 ? others * allowedProcessors / machineProcessors : 0;
    const int free = allowedProcessors - othersHere;
    return std::min({cores, mostThreads, std::max(free, fewestThreads)});
}

// Asked at each run: the processors a process may use can change while it runs (taskset -p), and
// so does what other programs take of them.
int threadCount() {
    const std::vector<int> allowed = Processors::allowed();
    const int machine = int(std::max(1u, std::thread::hardware_concurrency()));
    return threadCount(Processors::physicalCores(allowed), int(allowed.size()), std::max(machine, int(allowed.size())),
                       Processors::runnableNow());
}

}  // namespace varnoli::Transcriber
