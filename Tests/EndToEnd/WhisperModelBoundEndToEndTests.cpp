// A whisper model bounds the processes that load it: the built varnoli-app as the whisper helper and
// whisper-cli get a data limit from the model's shape and size (and the recording's length) before
// they read it, models of every real shape and weight type run under it with a short and a long
// recording, a damaged model never reaches the loader, and a helper that ends while it loads a
// model refuses that model by name.
#include "EndToEnd/WhisperHelperBench.h"
#include "EndToEnd/WhisperModelLayout.h"
#include "Support/ProcessStatus.h"
#include "Support/TestSupport.h"
#include "Support/TranscriberFailure.h"
#include "tebrin/Dictation/Recognition/Transcriber.h"
#include "tebrin/Dictation/Recognition/TranscriberProcess.h"
#include "tebrin/Dictation/Recognition/WhisperHelper.h"
#include "tebrin/Dictation/Recognition/WhisperModelFile.h"
#include "tebrin/Dictation/Recognition/WhisperModelMemory.h"
#include "Support/WhisperFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <future>
#include <random>
#include <regex>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using Kind = Transcriber::TranscriberError::Kind;
using test::dataLimit;
using test::failureOf;
using test::statusBytes;

// A copy of `model` with 4096 random bytes written into its vocabulary, 1000 bytes after its start.
fs::path withRandomVocabulary(const fs::path& model, const fs::path& copy) {
    std::string bytes = test::readFile(model);
    const size_t vocabulary = test::whisperVocabularyOffset(bytes) + 4;  // past its token count
    std::mt19937 random(11);
    for (size_t i = 0; i < 4096; ++i) bytes[vocabulary + 1000 + i] = char(random());
    test::writeFile(copy, bytes);
    return copy;
}

struct ModelBound : test::WhisperHelperBench {
    int64_t bound(const fs::path& file, std::optional<double> seconds) const { return modelMemoryLimit(file, seconds).value_or(-1); }

    // A helper that was asked to load the damaged `file` as a recording starts (which it refused),
    // and a dictation's transcriber with that file handed to it all the same (as by a file replaced
    // between the check and the load).
    struct Refusing {
        std::shared_ptr<WhisperHelper> helper;
        pid_t pid = 0;
        Transcriber::Transcriber transcriber;
    };
    Refusing refusing(const fs::path& file) const {
        Refusing made{helper(), 0, {}};
        made.helper->prewarm(file.string());
        made.helper->settle();
        made.pid = made.helper->pid().value_or(0);
        made.transcriber = transcriber(*model, made.helper);
        made.transcriber.modelPath = file.string();
        return made;
    }
};

// Silence of `seconds` as a recording: 16 kHz mono 16-bit.
fs::path silence(const fs::path& file, uint32_t seconds) {
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const uint32_t bytes = seconds * 32000;
    test::writeFile(file, "RIFF" + le32(36 + bytes) + "WAVEfmt " + le32(16) + std::string{1, 0, 1, 0} + le32(16000) + le32(32000) +
                              std::string{2, 0, 16, 0} + "data" + le32(bytes) + std::string(bytes, '\0'));
    return file;
}

struct CliRun {
    int status = -1;
    bool bySignal = false;
    std::string errors;
};

// The bundled whisper-cli on `model` under the data limit `limit`, as the program starts it (five
// beams, four threads). The encoder's window is cut to 32 frames and the run to the first two
// seconds, which spares the CPU and leaves every allocation as it is: whisper reserves its buffers
// and caches for the whole window as it loads the model, the self-attention cache for the beams
// at the first step of the decoder, and the spectrogram for the whole recording.
CliRun runCli(const fs::path& model, const fs::path& wav, int64_t limit) {
    std::string launchError;
    TranscriberProcess::LaunchOptions bounded;
    bounded.memoryLimitBytes = limit;
    bounded.environment = std::vector<std::string>{"GGML_NO_BACKTRACE=1"};
    const auto process = TranscriberProcess::launch(test::builtWhisperCLI(), {"-m", model.string(), "-f", wav.string(), "-l", "en",
                                                    "-otxt", "-of", wav.string(), "-t", "4", "-ac", "32", "-d", "2000"},
                                                    launchError, bounded);
    if (!process) ADD_FAILURE() << launchError;
    if (!process || !process->waitForEnd(600)) return {};
    return {process->status(), process->endedBySignal(), process->errorOutput()};
}

// What whisper says it allocated, in bytes: the weights, its caches (the self-attention cache once
// for each of five beams and two more) and its compute buffers.
int64_t reported(const std::string& errors) {
    static const std::regex line(R"((total size|kv self size|kv cross size|kv pad  size|compute buffer \(\w+\))\s*=\s*([0-9.]+) MB)");
    double megabytes = 0;
    for (std::sregex_iterator it(errors.begin(), errors.end(), line), end; it != end; ++it)
        megabytes += std::stod((*it)[2]) * ((*it)[1] == "kv self size" ? 7 : 1);
    return int64_t(megabytes * 1e6);
}

// The helper takes the bound of the model it is given as it loads it, and of the recording as it
// hears it; the real recording is heard under it, the peak resident memory with it.
TEST_F(ModelBound, TheHelperIsBoundByItsModelAndItsRecording) {
    auto kept = helper();
    kept->prewarm(model->string());
    kept->settle();
    const pid_t pid = kept->pid().value_or(0);
    ASSERT_GT(pid, 0);
    // Beside the model's bound, what the helper itself holds (its program), taken as it started.
    const int64_t own = dataLimit(pid) - bound(*model, 0.0);
    EXPECT_GT(own, 0);
    EXPECT_LT(own, int64_t(512) << 20);

    EXPECT_EQ(transcriber(*model, kept).transcribeResult(*wav, RecordingStopReason::manual).text, sentence);
    EXPECT_EQ(kept->pid(), pid);
    const int64_t heard = bound(*model, Transcriber::audioDuration(*wav)) + own;
    EXPECT_EQ(dataLimit(pid), heard);
    EXPECT_GT(statusBytes(pid, "VmHWM"), 0);
    EXPECT_LT(statusBytes(pid, "VmHWM"), heard);
    EXPECT_LT(statusBytes(pid, "VmData"), heard);
}

// The bundled whisper-cli gets the same bound before it starts: a stand-in that writes its own data
// limit as the transcript shows what the real one is given. A whisper-cli of the user's own runs
// as they chose it (it may map memory for a graphics card).
TEST_F(ModelBound, WhisperCliIsBoundByTheModelAndTheRecording) {
    const fs::path cli = domain.dir() / "bin" / "whisper-cli";
    fs::create_directories(cli.parent_path());
    test::writeFile(cli, "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = -of ] && out=\"$2\"; shift; done\n"
                         "ulimit -d > \"$out.txt\"\n");
    fs::permissions(cli, fs::perms::owner_all);
    const int64_t limit = bound(*model, Transcriber::audioDuration(*wav));
    Transcriber::Transcriber bundled = transcriber(*model, nullptr, cli);
    bundled.readsPromptFile = true;  // as the bundled whisper-cli is taken
    EXPECT_EQ(bundled.run(*wav, std::nullopt, true), std::to_string(limit / 1024));
    EXPECT_EQ(transcriber(*model, nullptr, cli).run(*wav, std::nullopt, true), "unlimited");
}

// The issue's damage, 4096 random bytes in the vocabulary: the dictation refuses the model by name
// before any loader is given it, and the helper, handed it all the same (as by a file replaced
// between the check and the load), refuses it too, loads nothing and keeps serving.
TEST_F(ModelBound, ADamagedModelNeverReachesTheLoader) {
    const fs::path damaged = withRandomVocabulary(*model, domain.dir() / "ggml-damaged.bin");
    const auto refused = failureOf([&] { transcriber(damaged, nullptr); });
    EXPECT_EQ(refused.kind, Kind::modelRefused);
    EXPECT_EQ(refused.detail, "ggml-damaged.bin is damaged: its header, vocabulary or weights do not fit a whisper model.");
    EXPECT_NE(std::string(refused.what()).find("whisper model at " + damaged.string() + " refused: vocabulary entry "),
              std::string::npos)
        << refused.what();

    auto [kept, pid, byHelper] = refusing(damaged);
    ASSERT_GT(pid, 0);
    const auto failed = failureOf([&] { byHelper.run(*wav, std::nullopt, true); });
    EXPECT_EQ(failed.kind, Kind::exited);
    EXPECT_STREQ(failed.what(), "whisper-cli exited 3: error: failed to initialize whisper context");
    EXPECT_EQ(kept->pid(), pid) << "the helper keeps serving";
    // What the program itself takes: no model was read.
    EXPECT_LT(statusBytes(pid, "VmHWM"), int64_t(256) << 20);
    byHelper.modelPath = model->string();
    EXPECT_EQ(byHelper.transcribeResult(*wav, RecordingStopReason::manual).text, sentence);
}

// Models of every real shape, from tiny to large-v3 and its turbo, in 16-bit and quantized weights
// (sparse files of the real sizes), run under their bounds with 30 s and with 10 minutes of audio,
// a large-v3 quantized to 889 MB among them. Each bound stays near what whisper says it took, so
// that a bound gone far beyond the need (a bound that only holds because it holds everything)
// fails here too. One test for each shape: a large model's run is a minute's work on a busy
// machine, and each has its own time.
struct ModelShape {
    std::string shape, type;
    bool longAudio = false;
};

void PrintTo(const ModelShape& c, std::ostream* out) { *out << c.shape << " " << c.type << (c.longAudio ? ", 10 min" : ", 30 s"); }

class WhisperModelShapes : public testing::TestWithParam<ModelShape> {};

TEST_P(WhisperModelShapes, RunsUnderItsBound) {
    const ModelShape& c = GetParam();
    test::TempDir dir;
    const fs::path wav = silence(dir / "recording.wav", c.longAudio ? 600 : 30);
    const fs::path file = dir / ("ggml-" + c.shape + "-" + c.type + ".bin");
    ASSERT_TRUE(test::writeWhisperModel(file, c.type, c.shape));
    EXPECT_FALSE(WhisperModelFile::refusal(file));
    const int64_t limit = modelMemoryLimit(file, c.longAudio ? 600.0 : 30.0).value_or(-1);
    const CliRun run = runCli(file, wav, limit);
    EXPECT_EQ(run.status, 0) << (run.bySignal ? "signal" : "exit") << "\n" << run.errors.substr(run.errors.size() - std::min<size_t>(run.errors.size(), 2000));
    EXPECT_FALSE(run.bySignal);
    EXPECT_TRUE(fs::exists(wav.string() + ".txt"));
    const int64_t took = reported(run.errors);
    EXPECT_GT(took, int64_t(fs::file_size(file)));
    EXPECT_LT(limit, 2 * took + (int64_t(1) << 30)) << "whisper took " << took;
}

INSTANTIATE_TEST_SUITE_P(RealShapes, WhisperModelShapes,
                         testing::Values(ModelShape{"tiny", "f16"}, ModelShape{"tiny", "f16", true}, ModelShape{"base", "q8_0"},
                                         ModelShape{"small", "q5_0"}, ModelShape{"medium", "q4_0"}, ModelShape{"turbo", "f16"},
                                         ModelShape{"large-v3", "q4_0"}, ModelShape{"large-v3", "q4_0", true},
                                         ModelShape{"large-v3", "q5_0"}),
                         [](const testing::TestParamInfo<ModelShape>& info) {
                             std::string name = info.param.shape + "_" + info.param.type + (info.param.longAudio ? "_10min" : "_30s");
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A damaged model handed to whisper-cli all the same is stopped within its bound.
TEST(WhisperModelShapesDamaged, ADamagedModelIsStoppedWithinItsBound) {
    test::TempDir dir;
    const fs::path shortRecording = silence(dir / "30s.wav", 30);
    const auto sound = test::writeWhisperTestModel(dir / "ggml-test.bin");
    ASSERT_TRUE(sound);
    const fs::path damaged = withRandomVocabulary(*sound, dir / "ggml-damaged.bin");
    EXPECT_TRUE(WhisperModelFile::refusal(damaged));
    const CliRun refused = runCli(damaged, shortRecording, modelMemoryLimit(damaged, 30.0).value_or(-1));
    EXPECT_TRUE(refused.bySignal || refused.status != 0) << "a damaged model ran";
}

// Test models in each of the quantizer's weight types pass the check and are heard by whisper-cli:
// the types' block sizes in the check are whisper's own.
TEST(WhisperModelTypes, QuantizedModelsPassTheCheckAndRun) {
    test::TempDir dir;
    const fs::path wav = silence(dir / "5s.wav", 5);
    for (const std::string type : {"q4_0", "q4_1", "q5_0", "q5_1", "q8_0"}) {
        SCOPED_TRACE(type);
        const auto model = test::writeWhisperModel(dir / ("ggml-" + type + ".bin"), type);
        ASSERT_TRUE(model);
        const auto refused = WhisperModelFile::refusal(*model);
        EXPECT_FALSE(refused) << refused->detail;
        const CliRun run = runCli(*model, wav, modelMemoryLimit(*model, 5.0).value_or(-1));
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_FALSE(run.bySignal);
    }
}

// A helper that ends while it loads a model (as the kernel ends it at its memory bound) refuses
// that model by name; one that ends while it hears a recording says nothing of the model. The next
// dictation is served by a fresh helper.
TEST_F(ModelBound, AHelperEndingWhileItLoadsAModelRefusesThatModel) {
    const fs::path other = domain.dir() / "ggml-other.bin";
    fs::copy_file(*model, other);
    auto kept = helper();
    kept->prewarm(model->string());
    kept->settle();
    pid_t pid = kept->pid().value_or(0);
    ASSERT_GT(pid, 0);

    // Loading another model (the helper holds the first), then hearing with it once it is loaded.
    for (const auto& [loaded, expected] : {std::pair{false, Kind::modelRefused}, std::pair{true, Kind::helperEnded}}) {
        SCOPED_TRACE(loaded ? "while hearing" : "while loading");
        Transcriber::Transcriber t = transcriber(other, kept);
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        auto failing = std::async(std::launch::async, [&] { return failureOf([&] { t.transcribeResult(*wav, RecordingStopReason::manual); }); });
        ASSERT_TRUE(test::eventually([&] { return kept->awaitingReplies() == 1; }));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        const auto failure = failing.get();
        EXPECT_EQ(failure.kind, expected);
        if (!loaded) {
            EXPECT_EQ(failure.detail, "ggml-other.bin could not be loaded: whisper stopped while reading it.");
            EXPECT_EQ(std::string(failure.what()),
                      "whisper model at " + other.string() + " refused: the whisper helper ended while loading it — choose a model "
                      "file in the Dictation pane of the settings (Whisper program and models), or put one into ~/.cache/varnoli/models.");
        }
        EXPECT_EQ(t.transcribeResult(*wav, RecordingStopReason::manual).text, sentence);
        pid = kept->pid().value_or(0);
        ASSERT_GT(pid, 0);
    }
}

// A load that failed is not taken for a loaded model: the next dictation with that model asks the
// helper to load it again, so that a helper that ends then (at its bound) refuses the model by name
// instead of passing for a helper that ended while it heard.
TEST_F(ModelBound, AFailedLoadIsNotTakenForALoadedModel) {
    const fs::path damaged = withRandomVocabulary(*model, domain.dir() / "ggml-damaged.bin");
    auto [kept, pid, byHelper] = refusing(damaged);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    auto failing = std::async(std::launch::async, [&] { return failureOf([&] { byHelper.run(*wav, std::nullopt, true); }); });
    ASSERT_TRUE(test::eventually([&] { return kept->awaitingReplies() == 1; }));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    const auto failure = failing.get();
    EXPECT_EQ(failure.kind, Kind::modelRefused) << failure.what();
    EXPECT_EQ(failure.detail, "ggml-damaged.bin could not be loaded: whisper stopped while reading it.");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
