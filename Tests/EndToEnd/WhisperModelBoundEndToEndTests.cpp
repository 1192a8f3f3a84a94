// A whisper model bounds the processes that load it: the built varnoli-app as the whisper helper and
// whisper-cli get a data limit from the model's size (and the recording's length) before they read
// it, a sound model and a real recording stay under it, a damaged model never reaches the loader,
// and a helper that ends while it loads a model refuses that model by name.
#include "EndToEnd/WhisperHelperBench.h"
#include "EndToEnd/WhisperModelLayout.h"
#include "Support/ProcessStatus.h"
#include "Support/TestSupport.h"
#include "Support/TranscriberFailure.h"
#include "tebrin/Dictation/Recognition/Transcriber.h"
#include "tebrin/Dictation/Recognition/TranscriberProcess.h"
#include "tebrin/Dictation/Recognition/WhisperHelper.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <random>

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
    int64_t modelBytes(const fs::path& file) const { return int64_t(fs::file_size(file)); }
};

// The helper takes the bound of the model it is given as it loads it, and of the recording as it
// hears it; the real recording is heard under it, the peak resident memory with it.
TEST_F(ModelBound, TheHelperIsBoundByItsModelAndItsRecording) {
    auto kept = helper();
    kept->prewarm(model->string());
    kept->settle();
    const pid_t pid = kept->pid().value_or(0);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(dataLimit(pid), modelMemoryLimit(modelBytes(*model), 0.0));

    EXPECT_EQ(transcriber(*model, kept).transcribeResult(*wav, RecordingStopReason::manual).text, sentence);
    EXPECT_EQ(kept->pid(), pid);
    const int64_t bound = modelMemoryLimit(modelBytes(*model), Transcriber::audioDuration(*wav));
    EXPECT_EQ(dataLimit(pid), bound);
    EXPECT_GT(statusBytes(pid, "VmHWM"), 0);
    EXPECT_LT(statusBytes(pid, "VmHWM"), bound);
    EXPECT_LT(statusBytes(pid, "VmData"), bound);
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
    const int64_t bound = modelMemoryLimit(modelBytes(*model), Transcriber::audioDuration(*wav));
    Transcriber::Transcriber bundled = transcriber(*model, nullptr, cli);
    bundled.readsPromptFile = true;  // as the bundled whisper-cli is taken
    EXPECT_EQ(bundled.run(*wav, std::nullopt, true), std::to_string(bound / 1024));
    EXPECT_EQ(transcriber(*model, nullptr, cli).run(*wav, std::nullopt, true), "unlimited");
}

// The damage, 4096 random bytes in the vocabulary: the dictation refuses the model by name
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

    auto kept = helper();
    kept->prewarm(damaged.string());
    kept->settle();
    const pid_t pid = kept->pid().value_or(0);
    ASSERT_GT(pid, 0);
    Transcriber::Transcriber byHelper = transcriber(*model, kept);
    byHelper.modelPath = damaged.string();
    const auto failed = failureOf([&] { byHelper.run(*wav, std::nullopt, true); });
    EXPECT_EQ(failed.kind, Kind::exited);
    EXPECT_STREQ(failed.what(), "whisper-cli exited 3: error: failed to initialize whisper context");
    EXPECT_EQ(kept->pid(), pid) << "the helper keeps serving";
    // What the program itself takes: no model was read.
    EXPECT_LT(statusBytes(pid, "VmHWM"), int64_t(256) << 20);
    byHelper.modelPath = model->string();
    EXPECT_EQ(byHelper.transcribeResult(*wav, RecordingStopReason::manual).text, sentence);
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

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
