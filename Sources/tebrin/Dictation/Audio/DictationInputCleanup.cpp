/*
 * Filters captured 16-bit samples in place, chunk by chunk, while measuring the offset of the raw
 * signal. Filter history and counters carry over between process calls, so one object serves one
 * recording, with its chunks given in order. summary reads what has been measured so far.
 */
#include "tebrin/Dictation/Audio/DictationInputCleanup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace varnoli {
namespace {

constexpr double cornerHz = 60;
constexpr double settledBelow = 0.01;

}  // namespace

// A rate that is not positive falls back to 16000. That gives blocks of 160 frames (10 ms) and a
// watch of 8000 frames, or 50 blocks.
DictationInputCleanup::DictationInputCleanup(double rate)
    : sampleRate(rate > 0 ? rate : 16000),
      offsetBlockFrames(std::max(1L, std::lround(sampleRate * 0.01))),
      offsetWatchFrames(std::lround(sampleRate * 0.5)) {
    const double w = 2 * std::numbers::pi * cornerHz / sampleRate;
    const double alpha = std::sin(w) / std::numbers::sqrt2;
    const double a0 = 1 + alpha;
    const double c = std::cos(w);
    b0 = (1 + c) / 2 / a0;
    b1 = -(1 + c) / a0;
    b2 = (1 + c) / 2 / a0;
    a1 = -2 * c / a0;
    a2 = (1 - alpha) / a0;
}

void DictationInputCleanup::process(int16_t* samples, ptrdiff_t count) {
    for (ptrdiff_t i = 0; i < count; ++i) {
        const double s = samples[i];
        if (framesSeen < offsetWatchFrames && !offsetSettledAt) {
            blockSum += s / 32768.0;
            if (++blockCount == offsetBlockFrames) {
                const double mean = blockSum / static_cast<double>(blockCount);
                if (!openingOffset) openingOffset = mean;
                // Records the start of the first quiet block. At 16 kHz the third block ends with
                // framesSeen at 479, so 479 + 1 - 160 = 320 frames, or 20 ms.
                if (std::fabs(mean) < settledBelow)
                    offsetSettledAt = static_cast<double>(framesSeen + 1 - blockCount) / sampleRate;
                blockSum = 0;
                blockCount = 0;
            }
        }
        if (!primed) {
            // Pretends that the first sample had been there before, so a constant offset does not
            // enter the filter as a step and cause a thump.
            x1 = x2 = s;
            primed = true;
        }
        const double y = b0 * s + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = s;
        y2 = y1;
        y1 = y;
        ++framesSeen;
        // Only the stored sample is rounded and clamped; y1 keeps the exact value, so rounding
        // errors do not feed back into the filter.
        samples[i] = static_cast<int16_t>(std::clamp(std::round(y), -32768.0, 32767.0));
    }
}

std::string DictationInputCleanup::summary() const {
    char offset[32] = "n/a";
    if (openingOffset) std::snprintf(offset, sizeof offset, "%+.3f", *openingOffset);
    std::string settling;
    if (offsetSettledAt) settling = "under 0.01 after " + std::to_string(std::lround(*offsetSettledAt * 1000)) + " ms";
    else if (framesSeen >= offsetWatchFrames) settling = "not under 0.01 within 500 ms";
    else settling = "recording too short to tell";
    return std::string("input cleanup: opening DC offset ") + offset + " (" + settling + "); removed by a 60 Hz high-pass";
}

}  // namespace varnoli
