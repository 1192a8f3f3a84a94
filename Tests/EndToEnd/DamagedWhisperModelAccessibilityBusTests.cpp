// A damaged whisper model in the running program, as a user meets it: the voice key, the microphone
// of a private sound server, the bundled whisper. The model is refused before any loader reads it:
// the message pill names it and says it is damaged, the recording waits to be tried again, and the
// whisper helper, started as the recording began, stays small and under its model's memory bound.
#include "EndToEnd/MessagePill.h"
#include "EndToEnd/VoiceKeyDesk.h"
#include "EndToEnd/WhisperModelLayout.h"
#include "Support/ProcessStatus.h"
#include "Support/XKeyboard.h"
#include "tebrin/Dictation/Recognition/WhisperModelMemory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <random>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using test::VarnoliHome;

constexpr const char* heard = "a model that hears this";

// The damage: 4096 random bytes written into the vocabulary.
std::string withRandomVocabulary(std::string model) {
    std::mt19937 random(17);
    for (size_t i = 0; i < 4096; ++i) model[test::whisperVocabularyOffset(model) + 1000 + i] = char(random());
    return model;
}

// A header and a vocabulary as they should be, and a first tensor that says it is a thousand
// times longer than the file.
std::string withLyingTensors(std::string model) {
    size_t at = test::whisperVocabularyOffset(model);
    int32_t tokens = 0, length = 0;
    std::memcpy(&tokens, model.data() + at, 4);
    at += 4;
    for (int32_t i = 0; i < tokens; ++i) {
        std::memcpy(&length, model.data() + at, 4);
        at += 4 + size_t(length);
    }
    const int32_t extent = 1'500'000;  // the positional embedding's 1500 frames
    std::memcpy(model.data() + at + 16, &extent, 4);
    return model;
}

class DamagedModelOnTheDesk : public test::VoiceKeyDesk {
protected:
    size_t keptRecordings() const {
        size_t count = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(home.home / "retry-queue", error))
            if (fs::file_size(entry.path() / "audio.wav", error) > 32000) ++count;  // two seconds at 16 kHz
        return count;
    }
};

TEST_F(DamagedModelOnTheDesk, ADamagedModelIsNamedOnThePillTheRecordingIsKeptAndTheHelperStaysSmall) {
    const auto whole = test::writeWhisperModelHearing(home.dir.path(), heard);
    ASSERT_TRUE(whole);
    const std::string bytes = test::readFile(*whole);
    struct Case {
        std::string name, model;
    };
    const Case cases[] = {
        {"ggml-random-vocabulary.bin", withRandomVocabulary(bytes)},
        {"ggml-lying-tensors.bin", withLyingTensors(bytes)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path model = home.dir / c.name;
        test::writeFile(model, c.model);
        const size_t keptBefore = keptRecordings();
        ASSERT_NO_FATAL_FAILURE(launch(heard, "en", {{"whisper_model", model.string()}}));
        ASSERT_TRUE(test::letRightControlStandAlone());
        ASSERT_NO_FATAL_FAILURE(openEntry());

        ASSERT_NO_FATAL_FAILURE(speakByVoiceKey());

        const std::string message = c.name + " is damaged: its header, vocabulary or weights do not fit a whisper model. Choose "
                                              "another whisper model in Settings › Dictation. The recording is kept: Try Again in "
                                              "the status menu";
        const auto shown = test::waitForPill(xvfb_->display(), "^ⓘ " + test::literally(message));
        EXPECT_TRUE(shown) << log();
        if (shown) {
            EXPECT_LE(shown->width, 420);
            // The pill's window is named by its whole text, the model's name with it; its words are
            // also read off the screen, light on the dark pill.
            EXPECT_TRUE(test::pillReads(*shown, {"damaged", "kept"}));
        }
        EXPECT_NE(log().find("transcription failed: whisper model at " + model.string() + " refused: "), std::string::npos) << log();
        ASSERT_TRUE(home.waitForLog("dictation: whisper failed — the recording is kept as ")) << log();
        EXPECT_EQ(keptRecordings(), keptBefore + 1);

        // The helper the recording started was handed the model too, refused it without loading
        // it, and took its bound.
        ASSERT_TRUE(VarnoliHome::waitFor([&] { return logCount("whisper helper: the model was not loaded: ") > 0; })) << log();
        const pid_t helper = helperPid();
        ASSERT_GT(helper, 0) << log();
        // The model's bound, and what the helper itself held as it started.
        const int64_t bound = test::dataLimit(helper), ofTheModel = modelMemoryLimit(model, 0.0).value_or(-1);
        EXPECT_GT(bound, ofTheModel);
        EXPECT_LT(bound, ofTheModel + (int64_t(512) << 20));
        const int64_t peak = test::statusBytes(helper, "VmHWM");
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, bound);
        EXPECT_LT(peak, int64_t(256) << 20) << "no model was read";

        EXPECT_EQ(logCount("dictation: pasted "), 0u);
        EXPECT_EQ(closeEntry(), "");
        EXPECT_EQ(instance_->stop(), 0);
        instance_.reset();
        fs::remove(home.logFile);
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
