#include "tebrin/Dictation/Formatting/AppleModelClient.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Availability = AppleModelClient::Availability;

TEST(ConfigBackends, RecognitionFallsToWhisperWithoutThePlatformRecogniser) {
    test::SettingsTestDomain domain;
    test::ScopedEnv home("HOME", (domain.dir() / "home").string());
    Config config;
    const std::pair<const char*, const char*> cases[] = {
        {"auto", "whisper"}, {"apple", "whisper"}, {"whisper", "whisper"}, {"other", "other"}, {"Apple", "Apple"},
    };
    for (const auto& [backend, resolved] : cases) {
        config.recognitionBackend = backend;
        EXPECT_EQ(Config::resolveRecognitionBackend(config), resolved) << backend;
    }
    // With a model present "auto" is whisper as well, by the model rather than by the platform.
    fs::path turbo = domain.dir() / "home/.cache/varnoli/models/ggml-large-v3-turbo.bin";
    fs::create_directories(turbo.parent_path());
    test::writeFile(turbo, "");
    fs::resize_file(turbo, 1'600'000'000);
    config.recognitionBackend = "auto";
    EXPECT_EQ(Config::resolveRecognitionBackend(config), "whisper");
    EXPECT_EQ(domain.newLines(), Strings{});
}

TEST(ConfigBackends, AutoFormattingIsTheOnDeviceModelEvenWhenUnavailable) {
    test::SettingsTestDomain domain;
    appLog().setDebugEnabled(true);
    domain.newLines();
    EXPECT_EQ(Config::resolveBackend("openai"), "openai");
    EXPECT_EQ(Config::resolveBackend("Auto"), "Auto");
    EXPECT_EQ(domain.newLines(), Strings{});

    L10n::apply(AppLanguage::ja);  // the log line stays English
    EXPECT_EQ(Config::resolveBackend("auto"), "apple");
    EXPECT_EQ(domain.newLines(), Strings{"[DEBUG] format_backend auto -> apple, unavailable (" +
                                         L10n::english("dictation.error.appleIntelligence.needsMacOS") + ")"});

    appLog().setDebugEnabled(false);
    EXPECT_EQ(Config::resolveBackend("auto"), "apple");
    EXPECT_EQ(domain.newLines(), Strings{});
}

TEST(AppleModelClient, ReportsItselfTooNewForThisSystemWithAReasonPerKind) {
    EXPECT_EQ(AppleModelClient::availability(), Availability::needsMacOS);
    EXPECT_EQ(AppleModelClient::reason(Availability::available),
              (FormatReason{"Apple Intelligence is available", "Apple Intelligence is available", std::nullopt}));
    L10n::apply(AppLanguage::ja);
    const std::pair<Availability, std::string> cases[] = {
        {Availability::needsMacOS, "dictation.error.appleIntelligence.needsMacOS"},
        {Availability::deviceNotEligible, "dictation.error.appleIntelligence.unsupportedMac"},
        {Availability::appleIntelligenceNotEnabled, "dictation.error.appleIntelligence.turnedOff"},
        {Availability::modelNotReady, "dictation.error.appleIntelligence.notReady"},
        {Availability::other, "dictation.error.appleIntelligence.unavailable"},
    };
    for (const auto& [availability, key] : cases) {
        FormatReason reason = AppleModelClient::reason(availability);
        EXPECT_EQ(reason.key, key);
        EXPECT_EQ(reason.logged, L10n::english(key));
        EXPECT_EQ(reason.shown, L10n::localized(key));
        EXPECT_NE(reason.logged, reason.shown) << key;  // English for the log, Japanese for the user
        EXPECT_NE(reason.logged, key) << "no English text for " << key;
    }
}

TEST(ConfigBackends, OutputLanguageFallsBackToTheSpokenLanguage) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"  ", "ja", "ja"},
        {"", "", ""},
        {" fr\n", "ja", "fr"},
        {"", " auto ", "auto"},
    };
    Config config;
    for (const auto& [output, spoken, resolved] : cases) {
        config.outputLanguage = output;
        config.spokenLanguage = spoken;
        EXPECT_EQ(Config::resolvedOutputLanguage(config), resolved) << output << "/" << spoken;
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
