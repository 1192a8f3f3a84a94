/*
 * Checks how much of the encoder's window a recording needs, first in steps and then whole: where
 * the speech ends, how many frames that takes, what window the model file declares, and a
 * recording and model together. No value means the whole window, which is also the answer when a
 * file cannot be read.
 */
#include "tebrin/Dictation/Recognition/EncoderWindow.h"

#include "Support/TestSupport.h"
#include "tebrin/Dictation/Audio/Recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

TEST(EncoderWindow, FollowsTheSpeechWithAMarginAndAFloorAndGivesLongClipsAndAutoTheWholeWindow) {
    struct Case {
        double speech;
        std::string language;
        double clip;
        int model;
        std::optional<int> window;
    };
    // A second of speech is 50 frames, rounded up; 128 is added and the sum goes up to a multiple
    // of 8, but not below 384. So 10.001 s gives 501 + 128 = 629, then 632. A speech length that
    // is not a number gets the floor; such a clip length gets no window.
    const Case cases[] = {
        {0, "ja", 3, 1500, 384},            // silence: the floor
        {5, "en", 5, 1500, 384},            // 250 + 128 = 378, under the floor
        {5.16, "en", 6, 1500, 392},         // 258 + 128 = 386, up to a multiple of 8
        {10, "ja", 12, 1500, 632},          // 500 + 128 = 628
        {10.001, "ja", 12, 1500, 632},      // a part of a frame counts as a frame
        {22, "en", 22, 1500, 1232},         // the longest clip that gets a window of its own
        {3, "en", 22.01, 1500, std::nullopt},  // a longer clip: the whole window
        {30, "en", 30, 1500, std::nullopt},
        {8, "en", 6, 1500, 432},            // the speech never outlasts its clip
        {2, "auto", 4, 1500, std::nullopt},    // detecting the language encodes the whole window anyway
        {2, " Auto\n", 4, 1500, std::nullopt},
        {8, "en", 9, 448, std::nullopt},    // 528 frames reach a model whose own window is 448
        {2, "en", 4, 200, std::nullopt},    // the floor is beyond this model's window
        {std::nan(""), "en", 4, 1500, 384},
        {1, "en", std::nan(""), 1500, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncoderWindow::audioContext(c.speech, c.language, c.clip, c.model), c.window)
            << c.speech << " s of speech in " << c.clip << " s, " << c.language << ", model " << c.model;
}

// A sine wave at 0.2 radians a sample, about 509 Hz at the default rate. Amplitude 0 gives digital
// silence.
std::vector<float> tone(double seconds, double amplitude, int rate = 16000) {
    std::vector<float> samples(size_t(seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(amplitude * std::sin(double(i) * 0.2));
    return samples;
}

std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(EncoderWindow, TheSpeechEndsWithItsLastSoundAboveTheRoom) {
    struct Case {
        const char* what;
        std::vector<float> samples;
        double end;
    };
    // 0.05 after speech at 0.5 still counts as speech, while 0.002 after speech at 0.3 does not.
    // Leading silence counts towards the end time: 0.2 + 2.5 = 2.7.
    const Case cases[] = {
        {"speech, then a quiet room", joined({tone(0.5, 0.001), tone(1.5, 0.3), tone(3, 0.002)}), 2.0},
        {"speech to the end", joined({tone(0.2, 0), tone(2.5, 0.3)}), 2.7},
        {"a soft last word is speech", joined({tone(1, 0.5), tone(0.6, 0.05), tone(2, 0)}), 1.6},
        {"a pause inside the speech", joined({tone(1, 0.3), tone(2, 0), tone(0.5, 0.3), tone(1, 0)}), 3.5},
        {"digital silence", tone(2, 0), 0},
        {"only the room's hiss", tone(2, 0.0005), 0},
        {"nothing", {}, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(EncoderWindow::speechEnd(c.samples, 16000), c.end, 0.021) << c.what;
}

// A model file's first bytes: "ggml", the vocabulary's size and the audio context.
std::string modelHeader(int32_t audioContext) {
    std::string bytes(12, '\0');
    const int32_t header[3] = {0x67676d6c, 51865, audioContext};
    std::memcpy(bytes.data(), header, sizeof header);
    return bytes + std::string(100, '\1');
}

// Samples must lie between -1 and 1 to fit 16 bits after scaling.
void writeRecording(const fs::path& path, const std::vector<float>& samples) {
    std::vector<int16_t> pcm;
    for (float s : samples) pcm.push_back(int16_t(s * 32767));
    ASSERT_TRUE(Recorder::writeWAV(pcm, 16000, path));
}

TEST(EncoderWindow, ARecordingsWindowComesFromItsSpeechAndTheModelsOwn) {
    test::TempDir dir;
    const fs::path model = dir / "ggml-model.bin", small = dir / "ggml-small-window.bin";
    test::writeFile(model, modelHeader(1500));
    test::writeFile(small, modelHeader(448));
    test::writeFile(dir / "truncated.bin", "ggml");
    // Only the first four bytes differ from a good header, so they alone get it refused.
    test::writeFile(dir / "other.bin", "GGUF" + modelHeader(1500).substr(4));
    // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
    // plain open would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    EXPECT_EQ(EncoderWindow::modelWindow(model), 1500);
    for (const char* unreadable : {"truncated.bin", "other.bin", "pipe.bin", "missing.bin"})
        EXPECT_EQ(EncoderWindow::modelWindow(dir / unreadable), std::nullopt) << unreadable;

    const fs::path spoken = dir / "spoken.wav", long_ = dir / "long.wav";
    writeRecording(spoken, joined({tone(9, 0.3), tone(4, 0)}));  // 450 + 128 frames
    // The clip lasts 23 seconds, which rules out a window of its own however short the speech.
    writeRecording(long_, joined({tone(2, 0.3), tone(21, 0)}));
    // 578 frames go up to 584, the next multiple of 8; that is over the small model's 448, so
    // there the whole window is used.
    EXPECT_EQ(EncoderWindow::forRecording(spoken, "ja", model), 584);
    EXPECT_EQ(EncoderWindow::forRecording(spoken, "auto", model), std::nullopt);
    EXPECT_EQ(EncoderWindow::forRecording(spoken, "ja", small), std::nullopt);
    EXPECT_EQ(EncoderWindow::forRecording(spoken, "ja", dir / "pipe.bin"), std::nullopt);
    EXPECT_EQ(EncoderWindow::forRecording(long_, "en", model), std::nullopt);
    test::writeFile(dir / "broken.wav", "RIFF");
    EXPECT_EQ(EncoderWindow::forRecording(dir / "broken.wav", "en", model), std::nullopt);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
