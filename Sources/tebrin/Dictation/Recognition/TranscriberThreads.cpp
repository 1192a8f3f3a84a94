#include "tebrin/Dictation/Recognition/Transcriber.h"

#include "Platform/Processors.h"

namespace varnoli::Transcriber {

// Asked at each run: the processors a process may use can change while it runs (taskset -p).
int threadCount() { return Processors::physicalCores(Processors::allowed()); }

}  // namespace varnoli::Transcriber
