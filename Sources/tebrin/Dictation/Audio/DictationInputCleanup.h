#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace varnoli {

// Removes rumble and a constant offset from captured samples: a second-order 60 Hz high-pass
// applied in place. It also watches the first half second for a DC offset in the raw signal and
// reports it in one summary line at the end of the recording.
struct DictationInputCleanup {
    explicit DictationInputCleanup(double sampleRate = 16000);
    void process(int16_t* samples, ptrdiff_t count);
    std::string summary() const;

    double sampleRate;
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0;
    double y1 = 0, y2 = 0;
    bool primed = false;
    long framesSeen = 0;
    long offsetBlockFrames;
    long offsetWatchFrames;
    double blockSum = 0;
    long blockCount = 0;
    std::optional<double> openingOffset;
    std::optional<double> offsetSettledAt;
};

}  // namespace varnoli
