// The voice-activity model's debug line at the start of a dictation: nothing with debug logging
// off, and with it on one line for each change of whether the model is used, not one for every
// dictation.
#include "tebrin/Dictation/Recognition/Transcriber.h"

#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

TEST(VoiceActivityModel, ItsLineIsWrittenOnceForEachChangeAndOnlyWithDebugLogging) {
    test::SettingsTestDomain domain;
    Config config;
    ASSERT_TRUE(config.whisperVAD);
    const fs::path silero = domain.dir() / ".cache/varnoli/models/ggml-silero-v5.1.2.bin";
    const std::string missing = "whisper_vad is on but the Silero model is missing at " + silero.string() +
                                " — transcribing without --vad (re-run setup to fetch it)";
    // Three dictations each time.
    auto dictations = [&](const std::optional<std::string>& expected) {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Transcriber::resolveVADModel(config), expected);
        return domain.newMessages("DEBUG");
    };

    appLog().setDebugEnabled(false);
    domain.newLines();
    EXPECT_EQ(dictations(std::nullopt), Strings{});

    appLog().setDebugEnabled(true);
    EXPECT_EQ(dictations(std::nullopt), Strings{missing});
    fs::create_directories(silero.parent_path());
    test::writeFile(silero, "");
    EXPECT_EQ(dictations(silero.string()), Strings{});
    fs::remove(silero);
    EXPECT_EQ(dictations(std::nullopt), Strings{missing});
    config.whisperVAD = false;
    EXPECT_EQ(dictations(std::nullopt), Strings{"whisper_vad is off — transcribing without --vad"});
    config.whisperVAD = true;
    EXPECT_EQ(dictations(std::nullopt), Strings{missing});
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
