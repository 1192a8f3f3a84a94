/*
 * Judges each buffer by its loudness above 200 Hz and decides when the quiet after speech has
 * lasted long enough to stop. A buffer is first measured, then folded into the running state: the
 * threshold comes from the noise floor and the speech level, the buffer counts as voiced or quiet
 * against it, and that result steers both estimates. Filter, estimates and clock carry over from
 * buffer to buffer, so buffers must come in order and a new recording needs a reset first. After
 * firing, further buffers are ignored until that reset.
 */
#include "tebrin/Dictation/Audio/SilenceDetector.h"

#include "TebrinAPI/Foundations/Text.h"
#include "tebrin/Foundations/Logger.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varnoli {
namespace {

constexpr double highPassCorner = 200;
// Levels are shares of full scale, so the threshold never drops below 0.5 percent of it, however
// quiet the room.
constexpr double minimumThreshold = 0.005;
constexpr double floorFactor = 2.5;
constexpr double speechCapFactor = 0.6;
constexpr double capReleaseSeconds = 15;
constexpr double armingSeconds = 0.3;
// These three count buffers, not seconds, so the time they cover depends on how long the buffers
// are.
constexpr int speechStartChunks = 3;
constexpr int speechEndChunks = 2;
constexpr int initialFloorChunks = 5;
constexpr double statusInterval = 2;

// One millisecond in samples, 16 at 16000 Hz, and at least one.
size_t gapRunFor(double rate) { return static_cast<size_t>(std::max(1.0, std::round(rate * 0.001))); }

void debugLine(const std::string& line) { appLog().log(LogLevel::debug, line); }

}  // namespace

// A rate of zero or less becomes 16000. There the filter factor is 0.000796 / (0.000796 +
// 0.0000625), about 0.927; it depends on the rate, so changing the rate later would leave it
// wrong.
SilenceDetector::SilenceDetector(double rate) : sampleRate(rate > 0 ? rate : 16000) {
    const double rc = 1.0 / (2 * std::numbers::pi * highPassCorner);
    highPassAlpha = rc / (rc + 1.0 / sampleRate);
}

// Forgets all that was heard but keeps the settings: rate, filter factor, `enabled` and
// `silenceSeconds`.
void SilenceDetector::reset() {
    elapsed = 0;
    noiseFloor = 0;
    speechLevel = 0;
    heldRises = 0;
    floorInitCount = 0;
    voicedRun = 0;
    quietRun = 0;
    inSpeech = false;
    speechRun = 0;
    armed = false;
    lastVoiceAt = 0;
    fired = false;
    // Minus infinity makes the first status line due with the first buffer.
    lastFloorLogAt = -std::numeric_limits<double>::infinity();
    highPassLastInput = 0;
    highPassLastOutput = 0;
    highPassPrimed = false;
    lastBroadbandLevel = 0;
    lastLevel = 0;
    lastWasCaptureGap = false;
    speechLockEscapeAnnounced = false;
}

size_t SilenceDetector::gapRun() const { return gapRunFor(sampleRate); }

bool SilenceDetector::consume(const int16_t* samples, size_t frames) {
    if (!enabled || fired) return false;
    if (frames == 0 || !samples) return false;
    const Measure m = measure(samples, frames);
    lastBroadbandLevel = m.broadband;
    // Must be set before the fold, which reads it to keep device gaps out of the noise floor.
    lastWasCaptureGap = m.longestZeroRun >= gapRun();
    return fold(m.level, static_cast<double>(frames) / sampleRate);
}

SilenceDetector::Measure SilenceDetector::measure(const int16_t* samples, size_t frames) {
    Measure m;
    if (frames == 0) return m;
    // The very first sample serves as its own predecessor. A constant offset of 1000 then starts
    // the filter at 0 instead of 927, which would pass for a burst of sound.
    double previousX = highPassPrimed ? highPassLastInput : samples[0];
    highPassPrimed = true;
    double previousY = highPassLastOutput;
    double sumX = 0, sumY = 0;
    size_t zeroRun = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double x = samples[i];
        // The run starts anew with each buffer, so a gap split across two buffers is measured as
        // two shorter ones.
        zeroRun = samples[i] == 0 ? zeroRun + 1 : 0;
        m.longestZeroRun = std::max(m.longestZeroRun, zeroRun);
        const double y = highPassAlpha * (previousY + x - previousX);
        sumX += x * x;
        sumY += y * y;
        previousX = x;
        previousY = y;
    }
    highPassLastInput = previousX;
    highPassLastOutput = previousY;
    const double n = static_cast<double>(frames);
    m.broadband = std::sqrt(sumX / n) / 32768.0;
    m.level = std::sqrt(sumY / n) / 32768.0;
    return m;
}

// A floor of 0.01 gives 0.025, but a speech level of 0.03 caps that at 0.018, so a noisy room does
// not push the threshold above the voice. Once a run reaches 15 s the cap is off and 0.025 holds
// again.
double SilenceDetector::threshold() const {
    double base = noiseFloor * floorFactor;
    if (speechLevel > 0 && !(inSpeech && speechRun >= capReleaseSeconds)) base = std::min(base, speechLevel * speechCapFactor);
    return std::max(base, minimumThreshold);
}

std::string SilenceDetector::broadbandNote() const {
    return lastBroadbandLevel > 0 ? " of " + fixedDecimals(lastBroadbandLevel, 5) + " broadband" : "";
}

// The order matters: the buffer is judged against the threshold as it stood before it changed the
// speech level, and the floor is adjusted last, once it is known whether this is speech.
bool SilenceDetector::fold(double level, double duration) {
    lastLevel = level;
    if (!enabled || fired || !(duration > 0)) return false;
    elapsed += duration;
    const bool debug = appLog().debugEnabled();

    // A level of at most one 16-bit step, or a device gap, says nothing about the room and must
    // not pull the floor down. Its time still counts.
    const bool usable = level > 1.0 / 32768.0 && !lastWasCaptureGap;
    if (usable && floorInitCount < initialFloorChunks) {
        // The lowest of the first five usable buffers, so that one loud buffer among them does not
        // set the floor too high.
        noiseFloor = floorInitCount == 0 ? level : std::min(noiseFloor, level);
        ++floorInitCount;
    }
    const double t = threshold();

    bool reachLongSpeech = false;
    if (level >= t) {
        ++voicedRun;
        quietRun = 0;
        lastVoiceAt = elapsed;
        // Falls quickly and rises slowly: from 0.10, a level of 0.05 leads to 0.085, and one of
        // 0.20 just to 0.105. A shout therefore hardly lifts the cap.
        if (speechLevel <= 0) speechLevel = level;
        else speechLevel += (level - speechLevel) * (level < speechLevel ? 0.3 : 0.05);
        if (inSpeech) {
            speechRun += duration;
            reachLongSpeech = true;
        } else if (voicedRun >= speechStartChunks) {
            inSpeech = true;
            // Counts the buffers that led up to the start as well, taking them to be as long as
            // this one: three of 0.02 s give 0.06 s.
            speechRun = speechStartChunks * duration;
            if (debug)
                debugLine("silence detector: speech started at " + fixedDecimals(elapsed, 2) + "s (level " + fixedDecimals(level, 5) +
                          broadbandNote() + ", threshold " + fixedDecimals(t, 5) + ", speech " + fixedDecimals(speechLevel, 5) + ")");
            reachLongSpeech = true;
        } else {
            speechLockEscapeAnnounced = false;
        }
    } else {
        ++quietRun;
        voicedRun = 0;
        if (!inSpeech) {
            speechLockEscapeAnnounced = false;
        } else if (quietRun < speechEndChunks) {
            // A single quiet buffer does not end speech; the second in a row does.
            reachLongSpeech = true;
        } else {
            const double stretch = speechRun;
            inSpeech = false;
            speechRun = 0;
            // Steady noise of 0.02 taken for speech would otherwise leave a cap of 0.012, below
            // the noise itself, and the same noise would start the next run.
            if (stretch >= capReleaseSeconds) speechLevel = 0;
            if (debug)
                debugLine("silence detector: speech ended at " + fixedDecimals(elapsed, 2) + "s" +
                          (stretch >= capReleaseSeconds ? " — cap released, speech estimate discarded" : ""));
            speechLockEscapeAnnounced = false;
        }
    }

    if (reachLongSpeech) {
        if (speechRun >= capReleaseSeconds && !speechLockEscapeAnnounced) {
            speechLockEscapeAnnounced = true;
            appLog().log(LogLevel::info, "silence detector: " + fixedDecimals(speechRun, 0) +
                                             "s of unbroken speech — treating it as room tone mistaken for a voice, and letting the "
                                             "noise floor " + fixedDecimals(noiseFloor, 5) + " climb to the level " + fixedDecimals(level, 5) +
                                             " it is actually hearing (speech cap off until this run ends)");
        } else if (speechRun < capReleaseSeconds) {
            speechLockEscapeAnnounced = false;
        }
    }

    // The speech must come in one run, as short ones do not add up. Once armed, it stays so until
    // the reset.
    if (inSpeech && !armed && speechRun >= armingSeconds) {
        armed = true;
        if (debug)
            debugLine("silence detector: armed after " + fixedDecimals(speechRun, 2) + "s of speech — " + fixedDecimals(silenceSeconds, 1) +
                      "s of silence will now stop the recording");
    }

    if (usable) {
        auto toward = [&](double rate) { noiseFloor += (level - noiseFloor) * rate; };
        if (inSpeech) {
            // A fan at 0.02 over a floor of 0.004 counts as speech. After 15 s the floor climbs by
            // 2 percent of the gap per buffer and passes 0.008 after about 15 buffers; the
            // threshold is then above the fan and the run can end.
            if (speechRun >= capReleaseSeconds) toward(level < noiseFloor ? 0.25 : 0.02);
        } else if (level < t) {
            // Outside speech, drops are followed quickly and small rises slowly. With a floor of
            // 0.002, a level of 0.0025 lifts it to 0.00201, while 0.004 is held back as a possible
            // quiet voice.
            if (level < noiseFloor) toward(0.25);
            else if (level < std::max(noiseFloor * 1.5, 0.002)) toward(0.02);
            else ++heldRises;
        }
    }

    double tNow = threshold();
    if (elapsed - lastFloorLogAt >= statusInterval) {
        lastFloorLogAt = elapsed;
        if (debug) {
            std::string line = "silence detector: noise floor " + fixedDecimals(noiseFloor, 5) + ", threshold " + fixedDecimals(tNow, 5);
            if (speechLevel > 0)
                line += " (speech " + fixedDecimals(speechLevel, 5) + ", uncapped " + fixedDecimals(std::max(noiseFloor * floorFactor, minimumThreshold), 5) + ")";
            line += ", level " + fixedDecimals(level, 5) + broadbandNote();
            if (inSpeech) line += speechRun >= capReleaseSeconds ? ", in speech (cap released)" : ", in speech";
            else if (armed) line += ", silent for " + fixedDecimals(elapsed - lastVoiceAt, 2) + "s";
            if (heldRises > 0) line += " — held " + std::to_string(heldRises) + " floor rise(s) as probable speech";
            debugLine(line);
        }
        // Cleared with debug logging off too, so the count covers just the last interval.
        heldRises = 0;
    }

    // Silence counts from the end of the last voiced buffer: with 10 s set and a voice until 4.2
    // s, it fires at the first quiet buffer that reaches 14.2 s. One voiced buffer restarts the
    // wait, even if it is too short to count as speech.
    if (armed && !inSpeech && elapsed - lastVoiceAt >= silenceSeconds) {
        fired = true;
        if (debug)
            debugLine("silence detector: auto-stop firing after " + fixedDecimals(elapsed - lastVoiceAt, 2) + "s of silence (" +
                      fixedDecimals(elapsed, 2) + "s recorded, floor " + fixedDecimals(noiseFloor, 5) + ", speech " + fixedDecimals(speechLevel, 5) +
                      ", threshold " + fixedDecimals(tNow, 5) + ")");
        return true;
    }
    return false;
}

// One gap makes the whole buffer inaudible, however loud the rest is: 16 zeros in a row are enough
// at 16000 Hz. A buffer too short to hold such a run still needs one sample that is not zero.
bool SilenceDetector::isCaptureAudible(const int16_t* samples, size_t frames, double rate) {
    if (frames == 0 || !samples) return false;
    const size_t gap = gapRunFor(rate);
    bool nonZero = false;
    size_t run = 0;
    for (size_t i = 0; i < frames; ++i) {
        if (samples[i] == 0) {
            if (++run >= gap) return false;
        } else {
            run = 0;
            nonZero = true;
        }
    }
    return nonZero;
}

}  // namespace varnoli
