/*
 * Feeds made-up 16 kHz audio to the silence detector and checks when it fires and what it has
 * learnt. make produces one chunk of a kind, and firesAt strings segments of chunks together, runs
 * them through a new detector and returns the audio time of the firing. It can also hand the
 * detector back, so that tests can look at its state. The samples depend on nothing but kind and
 * index, so every run hears the same audio.
 */
#include "tebrin/Dictation/Audio/SilenceDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// Chunks of 1/8 s keep the detector's sums of durations exact.
constexpr size_t chunk = 2000;

enum class Kind { speech, room, zeros, hum };

// The index serves two ends: it moves the time on, so that tones continue without a jump from
// chunk to chunk, and it seeds the noise, so that neighbouring chunks differ but can be repeated.
std::vector<int16_t> make(Kind kind, size_t index) {
    std::vector<int16_t> s(chunk);
    uint32_t seed = 12345u + static_cast<uint32_t>(index);
    for (size_t i = 0; i < chunk; ++i) {
        const double t = static_cast<double>(index * chunk + i) / 16000.0;
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on every
        // platform. The upper 16 bits are used for the noise.
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed >> 16) / 65536.0 - 0.5;  // -0.5 ... 0.5
        switch (kind) {
        case Kind::speech: {
            // Each chunk fades in and out, as syllables do, so no chunk ends on a step.
            const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / chunk);
            s[i] = static_cast<int16_t>(8000 * window * std::sin(2 * std::numbers::pi * 440 * t) + 60 * noise);
            break;
        }
        // The extra 1, with the sign of the noise, keeps the cast from ever giving 0: the values
        // run from -31 to 30 without it. Zeros would look like a capture gap, which the detector
        // treats differently from a quiet room.
        case Kind::room: s[i] = static_cast<int16_t>(60 * noise + (noise > 0 ? 1 : -1)); break;
        case Kind::zeros: s[i] = 0; break;
        case Kind::hum: s[i] = static_cast<int16_t>(3000 * std::sin(2 * std::numbers::pi * 1000 * t)); break;
        }
    }
    return s;
}

// The length is rounded to whole chunks of 1/8 s, so it should be a multiple of 0.125.
struct Segment {
    Kind kind;
    double seconds;
};

// Runs the segments through a detector; the audio time at which it fired, or -1.
double firesAt(const std::vector<Segment>& segments, double silenceSeconds, SilenceDetector* out = nullptr) {
    // A new detector on each call. What is copied to out replaces all of its state, so a test may
    // pass the same object again without a reset.
    SilenceDetector d(16000);
    d.enabled = true;
    d.silenceSeconds = silenceSeconds;
    size_t index = 0;
    double fired = -1;
    for (const auto& seg : segments) {
        const int chunks = static_cast<int>(std::lround(seg.seconds * 8));
        for (int c = 0; c < chunks; ++c) {
            // The index runs on over all segments; starting again at 0 would make the tone jump
            // where two segments meet.
            const auto samples = make(seg.kind, index++);
            if (d.consume(samples.data(), samples.size())) {
                EXPECT_LT(fired, 0) << "fired twice";
                // elapsed already includes the chunk just consumed, so the result is the time at
                // the end of the chunk that fired.
                fired = d.elapsed;
            }
        }
    }
    if (out) *out = d;
    return fired;
}

TEST(SilenceDetector, FiresAfterTheSilenceThatFollowsSpeechAndOnlyThen) {
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        double silence;
        double expected;  // -1: never fires
    };
    // The expected time is the end of the last voiced chunk plus the silence asked for. One second
    // of room and one of speech end at 2, so a setting of 1 fires at 3. A voiced chunk that ends
    // at 2.875 moves this to 3.875.
    const std::vector<Case> cases = {
        {"no speech at all", {{Kind::room, 20}}, 1, -1},
        {"a voiced stretch of two chunks never starts speech", {{Kind::room, 1}, {Kind::speech, 0.25}, {Kind::room, 5}}, 1, -1},
        {"speech then silence fires when the silence is long enough", {{Kind::room, 1}, {Kind::speech, 1}, {Kind::room, 3}}, 1, 3},
        {"the default ten seconds", {{Kind::room, 1}, {Kind::speech, 2}, {Kind::room, 14}}, 10, 13},
        {"silence shorter than the setting does not fire", {{Kind::room, 1}, {Kind::speech, 1}, {Kind::room, 0.875}}, 1, -1},
        {"a voiced chunk in the silence restarts the count",
         {{Kind::room, 1}, {Kind::speech, 1}, {Kind::room, 0.75}, {Kind::speech, 0.125}, {Kind::room, 3}}, 1, 3.875},
        {"a capture gap of zeros is silence too", {{Kind::room, 1}, {Kind::speech, 1}, {Kind::zeros, 3}}, 1, 3},
        {"speech between zero gaps: the threshold's floor of 0.005 still tells speech", {{Kind::room, 1}, {Kind::zeros, 1}, {Kind::speech, 1}, {Kind::zeros, 2}}, 0.5, 3.5},
        {"speech from the first chunk is learnt as the room's floor", {{Kind::speech, 2}, {Kind::room, 3}}, 1, -1},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(firesAt(c.segments, c.silence), c.expected) << c.name;
}

TEST(SilenceDetector, OneQuietChunkDoesNotEndSpeechButTwoDo) {
    SilenceDetector d(16000);
    // With ten seconds of silence required, nothing fires here, and the state shows the end of
    // speech alone.
    firesAt({{Kind::room, 1}, {Kind::speech, 1}, {Kind::room, 0.125}}, 10, &d);
    EXPECT_TRUE(d.inSpeech);
    EXPECT_TRUE(d.armed);
    firesAt({{Kind::room, 1}, {Kind::speech, 1}, {Kind::room, 0.25}}, 10, &d);
    EXPECT_FALSE(d.inSpeech);
    // The two quiet chunks run to 2.25 s, but the count starts at the last voiced one, 1 + 1 = 2
    // s.
    EXPECT_DOUBLE_EQ(d.lastVoiceAt, 2.0);
}

TEST(SilenceDetector, CaptureGapsNeverSetTheFloorAndTheThresholdStaysAtLeastItsMinimum) {
    SilenceDetector d(16000);
    firesAt({{Kind::zeros, 2}}, 10, &d);
    EXPECT_EQ(d.floorInitCount, 0);
    EXPECT_EQ(d.noiseFloor, 0);
    EXPECT_TRUE(d.lastWasCaptureGap);
    firesAt({{Kind::room, 1}, {Kind::zeros, 1}}, 10, &d);
    // Eight room chunks came in, but the count of those that set up the first floor ends at five.
    // The zeros after them leave it as it is.
    EXPECT_EQ(d.floorInitCount, 5);
    EXPECT_GT(d.noiseFloor, 0);
    // The bound is 0.002. The room's samples peak at 31 / 32768, a little under 0.001.
    EXPECT_LT(d.noiseFloor, 0.005 / 2.5);  // room tone alone is far below the threshold's floor
    EXPECT_FALSE(d.inSpeech);
}

TEST(SilenceDetector, UnbrokenLoudNoiseReleasesTheCapAndLetsTheFloorClimb) {
    SilenceDetector d(16000);
    // 17 s in all, with the hum never pausing. It still counts as speech at the end, so no silence
    // has begun and nothing can fire.
    EXPECT_EQ(firesAt({{Kind::room, 1}, {Kind::hum, 16}}, 10, &d), -1);
    EXPECT_TRUE(d.inSpeech);
    EXPECT_GE(d.speechRun, 15);
    EXPECT_TRUE(d.speechLockEscapeAnnounced);
    EXPECT_GT(d.noiseFloor, 0.001);  // climbing towards the hum's level of about 0.06
    // The floor climbs until the hum reads as quiet: the stretch ends and its level is discarded;
    // ten seconds later the hum counts as the silence after speech.
    EXPECT_GT(firesAt({{Kind::room, 1}, {Kind::hum, 60}}, 10, &d), 26);
    EXPECT_FALSE(d.inSpeech);
    EXPECT_EQ(d.speechLevel, 0);
}

TEST(SilenceDetector, FiresOnceAndIgnoresEverythingUntilReset) {
    SilenceDetector d(16000);
    d.enabled = true;
    d.silenceSeconds = 0.5;
    size_t i = 0;
    int fires = 0;
    // Two rounds of four speech and five room chunks. Each pause lasts 0.625 s, longer than the
    // 0.5 s asked for, yet one firing is all that may come of both.
    for (Kind k : {Kind::speech, Kind::speech, Kind::speech, Kind::speech, Kind::room, Kind::room, Kind::room, Kind::room,
                   Kind::room, Kind::speech, Kind::speech, Kind::speech, Kind::speech, Kind::room, Kind::room, Kind::room, Kind::room,
                   Kind::room}) {
        auto s = make(k, i++);
        fires += d.consume(s.data(), s.size()) ? 1 : 0;
    }
    EXPECT_EQ(fires, 1);
    // Clears what was heard but keeps the two settings, so the detector can be used again without
    // being set up anew.
    d.reset();
    EXPECT_FALSE(d.fired);
    EXPECT_FALSE(d.armed);
    EXPECT_TRUE(d.enabled);
    EXPECT_EQ(d.silenceSeconds, 0.5);
    auto s = make(Kind::room, 0);
    EXPECT_FALSE(d.consume(s.data(), s.size()));
}

TEST(SilenceDetector, DisabledDetectorLearnsNothing) {
    // enabled is not set here, so the detector is off by default. Neither its time nor its filter
    // moves, so enabling it later begins with a clean state.
    SilenceDetector d(16000);
    auto s = make(Kind::speech, 0);
    EXPECT_FALSE(d.consume(s.data(), s.size()));
    EXPECT_EQ(d.elapsed, 0);
    EXPECT_FALSE(d.highPassPrimed);
}

TEST(SilenceDetector, AudibleMeansSomeSoundAndNoRunOfAMillisecondOfZeros) {
    struct Case {
        std::vector<int16_t> samples;
        bool audible;
    };
    // Samples of 1 are enough: loudness plays no part, just whether there is sound at all.
    std::vector<int16_t> quietMic(4096, 1);
    std::vector<int16_t> fifteenZeros(4096, 3), sixteenZeros(4096, 3);
    // A millisecond at 16 kHz is 16 samples, so a run of 15 zeros passes and one of 16 does not.
    // In the case of five zeros the run is too short to matter; it fails because there is no sound
    // in it.
    std::fill_n(fifteenZeros.begin() + 100, 15, 0);
    std::fill_n(sixteenZeros.begin() + 100, 16, 0);
    const std::vector<Case> cases = {
        {{}, false}, {std::vector<int16_t>(4096, 0), false}, {std::vector<int16_t>(5, 0), false},
        {quietMic, true}, {fifteenZeros, true}, {sixteenZeros, false},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(SilenceDetector::isCaptureAudible(cases[i].samples.data(), cases[i].samples.size(), 16000), cases[i].audible) << i;
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
