#pragma once
#include <vector>

namespace varnoli {

// The clean-up of a kept recording for listening and export, done on the fly: the stored file is
// never altered. Pure functions on mono float samples.
namespace DictationAudioCleanup {

// A second-order high-pass (Q = 1/√2); the samples unchanged when there are none or the cutoff is
// not between 0 and half the rate.
std::vector<float> highPass(std::vector<float> samples, double sampleRate, double cutoff);
// Raised-cosine fades in and out, each at most half the samples long.
std::vector<float> fade(std::vector<float> samples, double sampleRate, double inSeconds, double outSeconds);
// High-pass at 60 Hz, fades of 30 ms in and 10 ms out, then the peak brought to -1 dBFS with at
// most +20 dB of gain (a recording louder than that is lowered).
std::vector<float> process(std::vector<float> samples, double sampleRate);

}  // namespace DictationAudioCleanup
}  // namespace varnoli
