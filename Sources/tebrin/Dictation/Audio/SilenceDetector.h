#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace varnoli {

// Decides when silence after speech ends a recording. It learns the room's noise floor, follows
// the speaker's level, ignores stretches the device filled with exact zeros, arms only after real
// speech, and fires once after `silenceSeconds` of silence. Times are seconds of audio, counted
// from the buffers' lengths. No lock of its own: the recorder calls it under its lock.
class SilenceDetector {
public:
    explicit SilenceDetector(double sampleRate);
    void reset();
    // One buffer of 16-bit mono samples; true exactly once per reset, when the stop fires.
    bool consume(const int16_t* samples, size_t frames);
    // Whether a buffer holds real sound: some non-zero sample and no run of 1 ms of exact zeros.
    static bool isCaptureAudible(const int16_t* samples, size_t frames, double sampleRate);

    double sampleRate;
    bool enabled = false;
    double silenceSeconds = 10;
    double highPassAlpha;
    double elapsed = 0;
    double noiseFloor = 0;
    double speechLevel = 0;
    int heldRises = 0;
    int floorInitCount = 0;
    int voicedRun = 0;
    int quietRun = 0;
    bool inSpeech = false;
    double speechRun = 0;
    bool armed = false;
    double lastVoiceAt = 0;
    bool fired = false;
    double lastFloorLogAt = -std::numeric_limits<double>::infinity();
    double highPassLastInput = 0;
    double highPassLastOutput = 0;
    bool highPassPrimed = false;
    double lastBroadbandLevel = 0;
    double lastLevel = 0;
    bool lastWasCaptureGap = false;
    bool speechLockEscapeAnnounced = false;

    struct Measure {
        double level = 0;
        double broadband = 0;
        size_t longestZeroRun = 0;
    };
    Measure measure(const int16_t* samples, size_t frames);
    bool fold(double level, double duration);
    std::string broadbandNote() const;

private:
    double threshold() const;
    size_t gapRun() const;
};

}  // namespace varnoli
