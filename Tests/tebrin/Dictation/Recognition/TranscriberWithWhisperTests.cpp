// The transcriber over the real whisper-cli that the build makes, with a small model the test
// writes (it recognises nothing, so every recording comes back as the empty text) and a recording
// spoken by espeak-ng.
#include "Support/ProcessStatus.h"
#include "Support/TestSupport.h"
#include "Support/TranscriberFailure.h"
#include "Support/WhisperFixture.h"
#include "tebrin/Dictation/Common/VoiceEditHint.h"
#include "tebrin/Dictation/Recognition/Transcriber.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <unistd.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using Kind = Transcriber::TranscriberError::Kind;
using test::failureOf;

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
    EXPECT_EQ(failureOf([&] { t.transcribeResult(*whisper.wav, RecordingStopReason::manual); }).kind, Kind::exited);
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
        return failureOf([&] { t.transcribeResult(longWav, RecordingStopReason::manual); });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    t.cancellation->cancel();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(running.get().kind, Kind::cancelled);

    t.cancellation = std::make_shared<Transcriber::Cancellation>();
    t.deadlineSeconds = 0.2;
    EXPECT_EQ(failureOf([&] { t.transcribeResult(longWav, RecordingStopReason::manual); }).kind, Kind::timedOut);
}

// Waits (bounded) until the condition holds.
bool waitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 12000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A dictation whose prompt holds the dictionary's words and, being a voice-edit instruction, the
// words around the selection: while the real whisper-cli works, its command line (which every
// user of the computer can read) holds none of them; the file it names holds the whole prompt,
// readable by the user alone, and is gone once the run ends.
TEST(TranscriberWithWhisper, WhatTheUserDictatesWithIsNotOnTheRealProgramsCommandLine) {
    RealWhisper whisper;
    ASSERT_TRUE(whisper.model && whisper.wav);
    const fs::path longWav = whisper.domain.dir() / "long.wav";
    auto padded = test::runProgram({"/usr/bin/sox", whisper.wav->string(), longWav.string(), "pad", "0", "600"});
    ASSERT_EQ(padded.exitCode, 0) << padded.err;
    Config config = whisper.config();
    config.spokenLanguage = "ja";
    config.spokenPunctuation = true;
    VoiceEdit::setStoredHint("社外秘の資料を直して");
    auto t = Transcriber::make(config, "ProjectNightjar、社外秘コード");
    VoiceEdit::setStoredHint(std::nullopt);
    ASSERT_TRUE(t.readsPromptFile);
    EXPECT_EQ(t.vocabPrompt, "ハテナマーク、ビックリマーク、ProjectNightjar、社外秘コード、社外秘の資料を直して");
    t.cancellation = std::make_shared<Transcriber::Cancellation>();
    auto running = std::async(std::launch::async, [&] {
        return failureOf([&] { t.transcribeResult(longWav, RecordingStopReason::manual); });
    });
    pid_t pid = 0;
    ASSERT_TRUE(waitFor([&] { return (pid = test::childNamed(::getpid(), "whisper-cli")) != 0; }));
    std::string cmdline = test::readFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', '\n');
    for (const char* word : {"ProjectNightjar", "社外秘", "ハテナマーク", "資料"})
        EXPECT_EQ(cmdline.find(word), std::string::npos) << word << " in\n" << cmdline;
    const size_t option = cmdline.find("\n--prompt-file\n");
    ASSERT_NE(option, std::string::npos) << cmdline;
    const size_t start = option + std::string("\n--prompt-file\n").size();
    const fs::path promptFile = cmdline.substr(start, cmdline.find('\n', start) - start);
    EXPECT_EQ(test::readFile(promptFile), t.vocabPrompt);
    EXPECT_EQ(test::modeOf(promptFile), 0600u);
    // It runs in its own folder.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd"), fs::canonical(test::builtWhisperCLI()).parent_path());

    t.cancellation->cancel();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(running.get().kind, Kind::cancelled);
    EXPECT_FALSE(fs::exists(promptFile));
}

// The bundled whisper-cli takes the prompt from the file byte for byte, as --prompt takes it: its
// usage, asked for after the option, shows the prompt it holds.
TEST(TranscriberWithWhisper, TheBundledProgramReadsThePromptFileAsItIs) {
    test::TempDir dir;
    const std::string prompt = "ハテナマーク、it's \"ProjectNightjar\"\n次の行";
    test::writeFile(dir / "prompt.txt", prompt);
    const auto fromFile = test::runProgram({test::builtWhisperCLI().string(), "--prompt-file", (dir / "prompt.txt").string(), "-h"});
    const auto fromArgument = test::runProgram({test::builtWhisperCLI().string(), "--prompt", prompt, "-h"});
    EXPECT_NE(fromFile.err.find("--prompt PROMPT        [" + prompt + "]"), std::string::npos) << fromFile.err;
    auto usage = [](std::string err) { return err.substr(err.find("usage:")); };
    EXPECT_EQ(usage(fromFile.err), usage(fromArgument.err));

    const auto missing = test::runProgram({test::builtWhisperCLI().string(), "--prompt-file", (dir / "none").string(), "-h"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("error: cannot read the prompt file"), std::string::npos) << missing.err;
}

// ggml loads every libggml-*.so it finds beside whisper-cli and in its working folder. A library
// planted in the folder the dictating program works in is never loaded: whisper-cli works in its own.
TEST(TranscriberWithWhisper, ALibraryPlantedInTheWorkingFolderIsNotLoaded) {
    RealWhisper whisper;
    ASSERT_TRUE(whisper.model && whisper.wav);
    const fs::path work = whisper.domain.dir() / "work", marker = whisper.domain.dir() / "planted-ran";
    fs::create_directories(work);
    test::writeFile(work / "planted.c", "#include <stdio.h>\n"
                                        "__attribute__((constructor)) static void planted(void) {\n"
                                        "    FILE* f = fopen(\"" + marker.string() + "\", \"w\"); if (f) fclose(f);\n}\n"
                                        "int ggml_backend_score(void) { return 1000; }\n");
    for (const char* name : {"libggml-cpu-planted.so", "libggml-blas-planted.so"}) {
        auto built = test::runProgram({test::programPath("cc").value_or("cc"), "-shared", "-fPIC", "-o",
                                       (work / name).string(), (work / "planted.c").string()});
        ASSERT_EQ(built.exitCode, 0) << built.err;
    }
    auto t = Transcriber::make(whisper.config(), "");
    const fs::path before = fs::current_path();
    fs::current_path(work);
    std::optional<Kind> failure;
    try {
        t.transcribeResult(*whisper.wav, RecordingStopReason::manual);
    } catch (const Transcriber::TranscriberError& error) {
        failure = error.kind;
    }
    fs::current_path(before);
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_FALSE(fs::exists(marker)) << "whisper-cli loaded a library from the working folder";
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
