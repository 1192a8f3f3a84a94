/*
 * Runs the two setup probes against prepared configurations. SetupFacts::probe joins the grants
 * handed to it with what it reads from a Config and the model file on disk; SetupPrivacy::probe
 * works out from a Config whether audio leaves the machine and who formats the text. The first
 * test keeps its home and model paths inside a SettingsTestDomain, so the real ones play no part.
 */
#include "tebrin/Dictation/Setup/SetupFacts.h"

#include "tebrin/Dictation/Recognition/ModelStore.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using Formatting = SetupPrivacy::Formatting;

TEST(SetupFacts, ProbeReadsTheGrantsTheModelFileAndTheChoice) {
    test::SettingsTestDomain domain;
    test::ScopedEnv home{"HOME", (domain.dir() / "home").string()};
    Config config;
    config.whisperModel = (domain.dir() / "models/ggml-large-v3-turbo.bin").string();
    config.clipboardHistoryChoiceMade = true;

    // Microphone comes first in the grants, accessibility second; two different values make a
    // swapped pair fail.
    SetupFacts facts = SetupFacts::probe(config, {true, false});
    EXPECT_TRUE(facts.microphoneGranted);
    EXPECT_FALSE(facts.accessibilityGranted);
    EXPECT_FALSE(facts.modelInstalled);
    EXPECT_TRUE(facts.clipboardHistoryChoiceMade);
    EXPECT_FALSE(facts.dictationTried);
    EXPECT_TRUE(facts.holdKeyBound && facts.handsFreeKeyBound);

    // Complete means the asset's smallest size: one byte short is still missing.
    const ModelAsset model = ModelStore::transcriptionModel(config);
    fs::create_directories(domain.dir() / "models");
    test::writeFile(model.destination(), "");
    // Resizing moves the file across the limit without real model bytes, so size alone decides
    // here. resize_file needs an existing file, hence the empty write first.
    fs::resize_file(model.destination(), uintmax_t(model.minimumBytes - 1));
    EXPECT_FALSE(SetupFacts::probe(config, {}).modelInstalled);
    fs::resize_file(model.destination(), uintmax_t(model.minimumBytes));
    EXPECT_TRUE(SetupFacts::probe(config, {}).modelInstalled);
}

TEST(SetupFacts, PrivacyNamesTheOutsideFormattingService) {
    struct Case {
        const char* backend;
        const char* baseURL;
        Formatting expected;
    };
    const std::string custom = L10n::localized("dictation.setupAssistant.privacy.format.customService");
    const Case cases[] = {
        {"openai", "https://api.openai.com/v1", Formatting::external("OpenAI")},
        {"openai", "https://api.anthropic.com/v1/", Formatting::external("Anthropic")},
        {"openai", "http://LLM.example.com:8080/v1", Formatting::external("llm.example.com")},
        {"openai", "not an address", Formatting::external(custom)},
        {"apple", "https://api.openai.com/v1", Formatting{}},
        {"auto", "https://api.openai.com/v1", Formatting{}},
    };
    for (const Case& c : cases) {
        Config config;
        config.formatBackend = c.backend;
        config.openaiBaseURL = c.baseURL;
        // No account is registered here, so the dictation service is not usable.
        const SetupPrivacy privacy = SetupPrivacy::probe(config);
        EXPECT_FALSE(privacy.audioToServer) << c.baseURL;
        EXPECT_EQ(privacy.formatting, c.expected) << c.backend << " " << c.baseURL;
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
