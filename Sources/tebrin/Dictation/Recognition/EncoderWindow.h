#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// How much audio whisper's encoder looks at ("-ac"). whisper encodes a 30 s window (1500 frames of
// 20 ms) whatever the clip, and the encoder's cost grows with the window: a short dictation pays
// for 30 s unless the window follows the speech. The window counts from the recording's start, so
// the speech's length is where its last sound ends, with trailing silence trimmed.
namespace varnoli::EncoderWindow {

inline constexpr int framesPerSecond = 50;
// whisper's whole window: 30 s.
inline constexpr int fullWindow = 1500;
// Added to the speech: a word's fading end and the voice-activity padding stay inside the window.
inline constexpr int marginFrames = 128;
// The smallest window: shorter ones save little and models not tuned for them repeat themselves.
inline constexpr int floorFrames = 384;
// Longer clips get the whole window: theirs would be close to it anyway.
inline constexpr double longestClip = 22.0;

// The window for a clip of `clipSeconds` whose speech ends at `speechSeconds`: the speech in frames
// with the margin, rounded up to a multiple of 8, at least the floor. None means the whole window:
// for longer clips, for the language "auto" (detecting the language encodes the whole window first,
// so a second, smaller one would be paid on top), and where the window would reach the model's own.
std::optional<int> audioContext(double speechSeconds, const std::string& language, double clipSeconds,
                                int modelWindow = fullWindow);

// Where the speech in 16-bit samples ends, in seconds: the end of the last 20 ms frame within 30 dB
// of the loudest one (and above a floor that only silence stays under). 0 for silence.
double speechEnd(const std::vector<float>& samples, int sampleRate);

// The model file's own window (the audio context in its header); none when it cannot be read.
std::optional<int> modelWindow(const std::filesystem::path& model);

// The window for a recording: its speech, the language setting and the model. None when the
// recording or the model cannot be read.
std::optional<int> forRecording(const std::filesystem::path& wav, const std::string& language,
                                const std::filesystem::path& model);

}  // namespace varnoli::EncoderWindow
