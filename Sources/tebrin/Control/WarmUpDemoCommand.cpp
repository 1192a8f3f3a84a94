// `varnoli warmup-demo`: the launch warm-up of speech recognition and of the read-back voice list
// returns to the main thread at once and the list lands later, off it.
#include "tebrin/Control/DemoCommands.h"
#include "tebrin/Control/DemoSession.h"
#include "tebrin/Dictation/Readback/ReadbackVoices.h"
#include "tebrin/Dictation/Recognition/AppleTranscriber.h"
#include "tebrin/Dictation/Recognition/RecognitionBackend.h"
#include "tebrin/Dictation/Service/DictationRun.h"
#include "tebrin/Dictation/Service/DictationWarmUp.h"
#include "tebrin/Settings/Config.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace varnoli {
namespace {

void warmUpLine(const std::string& line) { demo::print("warm-up: " + line); }

// Seconds on the steady clock, which changes of the system time do not move; only the difference
// of two readings means anything.
double warmUpNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// `format` must take exactly one double, and a result longer than 63 characters is cut to fit the
// buffer.
std::string warmUpNumber(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

int runWarmUpDemo(double seconds) {
    DemoSession session;
    const Config config = Config::reload();
    const std::string resolved = resolveRecognitionBackend(config);
    warmUpLine("recognition_backend=" + config.recognitionBackend + " resolved=" + resolved + " spoken_language=" + config.spokenLanguage);
    // Read before the warm-up starts, so that the line shows whether there was still a list to
    // load.
    const auto before = Readback::cachedVoices();
    warmUpLine("voice cache before = " + (before ? std::to_string(before->size()) + " voices" : std::string("empty")));

    const double start = warmUpNow();
    // The jobs borrow `config`, `resolved` and `session` by reference, so these locals must
    // outlive every use of the jobs.
    const DictationWarmUp::Report report = DictationWarmUp::perform({
        [&config] { AppleTranscriber::warmUpIfNeeded(DictationRun::standardNeighbours().speech, config); },
        [&resolved] { return resolved == "apple"; },
        [&session] { return Readback::loadVoicesInBackground(false, session.mainQueue()); },
        warmUpNow,
    });
    // Taken before the report is printed, so that the time spent on output does not count as time
    // the thread was held.
    const double held = warmUpNow() - start;
    demo::print(report.summary());
    warmUpLine("main thread held for " + warmUpNumber("%.2f", held * 1000) + " ms (must be milliseconds — the event tap is on this thread)");
    // The limit is 100 ms: 0.099 s goes on to the voice list, while 0.1 s fails at once, whether
    // or not the list would land.
    if (held >= 0.1) {
        warmUpLine("FAIL — the warm-up blocked the main thread");
        return 1;
    }
    // Without a voice list job there is nothing to wait for. A list already cached counts as
    // success; one still loading elsewhere returns 1.
    if (std::ranges::count(report.jobs, DictationWarmUp::Job::voiceList) == 0) {
        warmUpLine("the voice list was not started (already loading or cached)");
        return Readback::cachedVoices() ? 0 : 1;
    }
    // Returns as soon as the cache holds a list, even an empty one, or when `seconds` have passed;
    // the cache is then read again to tell which.
    session.waitUntil(seconds, [] { return Readback::cachedVoices().has_value(); });
    if (auto voices = Readback::cachedVoices()) {
        warmUpLine("voice list landed after " + warmUpNumber("%.0f", (warmUpNow() - start) * 1000) + " ms off the main thread — " +
            std::to_string(voices->size()) + " voices (this is the work the main thread did not do)");
        return 0;
    }
    // The cast drops the fraction, so a limit of 2.9 is printed as 2s.
    warmUpLine("FAIL — the voice list never landed within " + std::to_string(int64_t(seconds)) + "s");
    return 1;
}

}  // namespace varnoli
