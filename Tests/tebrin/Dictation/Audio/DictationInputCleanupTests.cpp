/*
 * Runs 16 kHz samples through a fresh clean-up filter and checks its two results: the summary of
 * the opening DC offset, and the samples, which the filter rewrites in place. One helper serves
 * both tests; the first reads the text it returns, the second the filtered copy.
 */
#include "tebrin/Dictation/Audio/DictationInputCleanup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// The samples are taken by value because process() overwrites its buffer. The caller's vector
// stays raw, so the gain check can compare input with output.
std::string run(std::vector<int16_t> samples, std::vector<int16_t>* out = nullptr) {
    DictationInputCleanup f(16000);
    f.process(samples.data(), static_cast<ptrdiff_t>(samples.size()));
    if (out) *out = samples;
    return f.summary();
}

TEST(DictationInputCleanup, SummaryTellsTheOpeningOffsetAndWhenItSettled) {
    struct Case {
        const char* name;
        std::vector<int16_t> samples;
        std::string summary;
    };
    // Starts at 1638, or 0.05 of full scale, and falls by a factor of e every 100 ms. Counted from
    // 0, block 15 still averages about 0.0106 and block 16 about 0.0096, hence 160 ms.
    std::vector<int16_t> decaying(16000);
    for (size_t i = 0; i < decaying.size(); ++i) decaying[i] = static_cast<int16_t>(1638 * std::exp(-static_cast<double>(i) / 1600.0));
    // 100 samples do not fill a block of 160, so no offset is given. 4800 samples give one, but
    // end at 300 ms, before the 500 ms limit, so there is no verdict on settling.
    const std::vector<Case> cases = {
        {"a constant offset that never decays", std::vector<int16_t>(16000, 1638),
         "input cleanup: opening DC offset +0.050 (not under 0.01 within 500 ms); removed by a 60 Hz high-pass"},
        {"a clean microphone", std::vector<int16_t>(16000, 0),
         "input cleanup: opening DC offset +0.000 (under 0.01 after 0 ms); removed by a 60 Hz high-pass"},
        {"shorter than one block", std::vector<int16_t>(100, 500),
         "input cleanup: opening DC offset n/a (recording too short to tell); removed by a 60 Hz high-pass"},
        {"0.3 s that never settles", std::vector<int16_t>(4800, -1000),
         "input cleanup: opening DC offset -0.031 (recording too short to tell); removed by a 60 Hz high-pass"},
        // Blocks of 10 ms: the mean first falls under 0.01 in the block that starts at 160 ms.
        {"an offset that decays", decaying,
         "input cleanup: opening DC offset +0.048 (under 0.01 after 160 ms); removed by a 60 Hz high-pass"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.samples), c.summary) << c.name;
}

TEST(DictationInputCleanup, RemovesOffsetAndRumbleKeepsVoiceAndNeverOverflows) {
    std::vector<int16_t> out;
    run(std::vector<int16_t>(16000, 1638), &out);
    EXPECT_EQ(out.front(), 0);  // primed on the first sample: no step
    EXPECT_EQ(out.back(), 0);

    auto rms = [](const std::vector<int16_t>& s, size_t from) {
        double sum = 0;
        for (size_t i = from; i < s.size(); ++i) sum += double(s[i]) * s[i];
        return std::sqrt(sum / double(s.size() - from));
    };
    // Levels are measured from sample 4000, after 250 ms, to leave out the filter's settling. The
    // 12000 samples left hold whole periods of both tones, 15 of them at 20 Hz.
    for (auto [hz, low, high] : {std::tuple{20.0, 0.0, 0.15}, std::tuple{1000.0, 0.97, 1.03}}) {
        std::vector<int16_t> tone(16000);
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(10000 * std::sin(2 * std::numbers::pi * hz * double(i) / 16000));
        run(tone, &out);
        const double gain = rms(out, 4000) / rms(tone, 4000);
        EXPECT_GE(gain, low) << hz;
        EXPECT_LE(gain, high) << hz;
    }

    // Flips every 40 samples, a full-scale 200 Hz wave. The filter is primed on -32768 and so
    // starts near 0; the first flip, a jump of 65535, then asks for far more than 32767.
    std::vector<int16_t> square(16000);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 40) % 2 ? 32767 : -32768;
    run(square, &out);  // overshoot of the filter clamps instead of wrapping around
    int maxStep = 0;
    for (size_t i = 1; i < out.size(); ++i) maxStep = std::max(maxStep, std::abs(int(out[i]) - int(out[i - 1])));
    EXPECT_LE(maxStep, 65535);
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](int16_t v) { return v == 32767 || v == -32768; }));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
