// The transcriber over the real whisper-cli that the build makes, with a small model the test
// writes (it recognises nothing, so every recording comes back as the empty text) and a recording
// spoken by espeak-ng.
#include "Support/TestSupport.h"
#include "Support/WhisperFixture.h"
#include "tebrin/Dictation/Recognition/Transcriber.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using Kind = Transcriber::TranscriberError::Kind;

struct RealWhisper {
    test::SettingsTestDomain domain;
    test::ScopedEnv runtime{"XDG_RUNTIME_DIR", (domain.dir() / "runtime").string()};
    std::optional<fs::path> model = test::writeWhisperTestModel(domain.dir() / "ggml-test.en.bin");
    std::optional<fs::path> wav = test::writeSpokenWav(domain.dir() / "spoken.wav", "Please paste this sentence.");

    Config config() const {
        Config c;
        c.whisperCLI = test::builtWhisperCLI().string();
        c.whisperModel = model ? model->string() : "";
        c.spokenLanguage = "en";
        c.whisperVAD = false;
        return c;
    }
};

Kind failureKind(const std::function<void()>& run) {
    try {
        run();
    } catch (const Transcriber::TranscriberError& error) {
        return error.kind;
    }
    ADD_FAILURE() << "no error";
    return Kind::exited;
}

TEST(TranscriberWithWhisper, TheBuiltProgramTranscribesASpokenRecording) {
    RealWhisper whisper;
    ASSERT_TRUE(whisper.model && whisper.wav);
    auto t = Transcriber::make(whisper.config(), "");
    EXPECT_EQ(t.cliPath, test::builtWhisperCLI().string());
    t.cancellation = std::make_shared<Transcriber::Cancellation>();
    whisper.domain.newLines();
    const TranscriptResult result = t.transcribeResult(*whisper.wav, RecordingStopReason::manual);
    EXPECT_EQ(result.text, "");
    EXPECT_TRUE(result.completion.isComplete());
    EXPECT_GT(result.elapsed, 0);
    const auto info = whisper.domain.newMessages("INFO");
    ASSERT_FALSE(info.empty());
    EXPECT_TRUE(info.back().starts_with("transcribed in ")) << info.back();

    // A damaged model makes the real program fail, and the failure carries its exit status.
    test::writeFile(*whisper.model, "ggml");
    EXPECT_EQ(failureKind([&] { t.transcribeResult(*whisper.wav, RecordingStopReason::manual); }), Kind::exited);
}

TEST(TranscriberWithWhisper, CancellingOrTheDeadlineEndsTheRealProgram) {
    RealWhisper whisper;
    ASSERT_TRUE(whisper.model && whisper.wav);
    // A recording long enough that whisper-cli is still at work when it is stopped: the spoken
    // sentence followed by ten minutes of silence.
    const fs::path longWav = whisper.domain.dir() / "long.wav";
    auto padded = test::runProgram({"/usr/bin/sox", whisper.wav->string(), longWav.string(), "pad", "0", "600"});
    ASSERT_EQ(padded.exitCode, 0) << padded.err;

    auto t = Transcriber::make(whisper.config(), "");
    t.cancellation = std::make_shared<Transcriber::Cancellation>();
    auto running = std::async(std::launch::async, [&] {
        return failureKind([&] { t.transcribeResult(longWav, RecordingStopReason::manual); });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    t.cancellation->cancel();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(running.get(), Kind::cancelled);

    t.cancellation = std::make_shared<Transcriber::Cancellation>();
    t.deadlineSeconds = 0.2;
    EXPECT_EQ(failureKind([&] { t.transcribeResult(longWav, RecordingStopReason::manual); }), Kind::timedOut);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
