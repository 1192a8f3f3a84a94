/*
 * Filters, fades and levels a whole recording held in memory. process runs the steps in a fixed
 * order: the high-pass first, then the fades, and the peak is measured last because both earlier
 * steps change it. No state survives a call.
 */
#include "tebrin/Dictation/Audio/DictationAudioCleanup.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varnoli::DictationAudioCleanup {

std::vector<float> highPass(std::vector<float> samples, double sampleRate, double cutoff) {
    if (samples.empty() || cutoff <= 0 || cutoff >= sampleRate / 2) return samples;
    const double w0 = 2 * std::numbers::pi * cutoff / sampleRate;
    const double alpha = std::sin(w0) / std::sqrt(2.0);
    const double a0 = 1 + alpha, a1 = -2 * std::cos(w0), a2 = 1 - alpha;
    // b0 + b1 + b2 is 0, so a constant input comes out as silence once the history below is filled
    // with it.
    const double b0 = (1 + std::cos(w0)) / 2, b1 = -(1 + std::cos(w0)), b2 = b0;
    // Earlier inputs start at the first sample, so a signal that starts away from zero does not
    // begin with a jump; earlier outputs start at zero.
    double x1 = samples.front(), x2 = samples.front(), y1 = 0, y2 = 0;
    for (float& sample : samples) {
        const double x = sample;
        const double y = (b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        sample = float(y);
    }
    return samples;
}

// At 16 kHz, 0.03 s gives 480 samples: the factor is 0 at the first and 0.5 at sample 240. A clip
// of 600 samples limits each fade to 300, so the two do not overlap.
std::vector<float> fade(std::vector<float> samples, double sampleRate, double inSeconds, double outSeconds) {
    if (samples.size() < 2) return samples;
    const long half = long(samples.size() / 2);
    auto ramp = [](long i, long n) { return float(0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / double(n))); };
    if (const long nIn = long(sampleRate * inSeconds); nIn >= 0)
        for (long i = 0, n = std::min(half, nIn); i < n; ++i) samples[size_t(i)] *= ramp(i, n);
    if (const long nOut = long(sampleRate * outSeconds); nOut >= 0)
        for (long i = 0, n = std::min(half, nOut); i < n; ++i) samples[samples.size() - 1 - size_t(i)] *= ramp(i, n);
    return samples;
}

std::vector<float> process(std::vector<float> samples, double sampleRate) {
    if (samples.empty() || sampleRate <= 0) return samples;
    samples = fade(highPass(std::move(samples), sampleRate, 60), sampleRate, 0.03, 0.01);
    float peak = 0;
    for (float sample : samples) peak = std::max(peak, std::fabs(sample));
    // Silence would divide by zero, and an infinite peak would give a gain of 0 and turn infinite
    // samples into NaN.
    if (peak == 0 || !std::isfinite(peak)) return samples;
    // A peak of 0.5 gets a gain of about 1.78. A peak of 0.05 would need 17.8, is held to 10 and
    // ends at 0.5.
    const float gain = std::min(0.8912509f / peak, 10.0f);  // -1 dBFS, at most +20 dB
    if (gain == 1) return samples;
    for (float& sample : samples) sample *= gain;
    return samples;
}

}  // namespace varnoli::DictationAudioCleanup
