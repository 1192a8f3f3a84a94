#pragma once
// The built varnoli-app as the whisper helper, driven by the program's side of it (the helper's
// handle and the dictation's transcriber) in a settings domain of its own, with a tiny whisper model
// that hears one sentence and a recording of that sentence spoken by espeak-ng.
#include "EndToEnd/WhisperHearing.h"
#include "Support/TestSupport.h"
#include "Support/WhisperFixture.h"
#include "tebrin/Dictation/Recognition/Transcriber.h"
#include "tebrin/Dictation/Recognition/WhisperHelper.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace varnoli::test {

class WhisperHelperBench : public testing::Test {
protected:
    static constexpr const char* sentence = "Please paste this sentence.";

    void SetUp() override { ASSERT_TRUE(model && wav); }

    // A helper of the built varnoli-app, started by its first request, that ends after
    // `idleSeconds` without one.
    std::shared_ptr<WhisperHelper> helper(double idleSeconds = 3600) const {
        return std::make_shared<WhisperHelper>(
            WhisperHelper::Options{(binDir() / "varnoli-app").string(), domain.dir() / "helper", idleSeconds});
    }
    // The dictation's transcriber of English with `modelFile` over `cli`, handed `helper` (none:
    // whisper-cli itself runs).
    Transcriber::Transcriber transcriber(const std::filesystem::path& modelFile, std::shared_ptr<WhisperHelper> helper,
                                         const std::filesystem::path& cli = builtWhisperCLI()) const {
        Config config;
        config.whisperCLI = cli.string();
        config.whisperModel = modelFile.string();
        config.spokenLanguage = "en";
        config.whisperVAD = false;
        Transcriber::Transcriber made = Transcriber::make(config, "");
        made.helper = std::move(helper);
        made.cancellation = std::make_shared<Transcriber::Cancellation>();
        return made;
    }

    SettingsTestDomain domain;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", (domain.dir() / "runtime").string()};
    std::optional<std::filesystem::path> model = writeWhisperModelHearing(domain.dir().path(), sentence);
    std::optional<std::filesystem::path> wav = writeSpokenWav(domain.dir() / "spoken.wav", sentence);
};

}  // namespace varnoli::test
