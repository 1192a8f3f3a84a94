/*
 * Pins how the configured backend name resolves where the platform recogniser is absent: "auto"
 * and "apple" become "whisper", unknown or differently cased names pass through unchanged, and
 * nothing is logged.
 */
#include "tebrin/Dictation/Recognition/RecognitionBackend.h"

#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

TEST(ConfigBackends, RecognitionFallsToWhisperWithoutThePlatformRecogniser) {
    test::SettingsTestDomain domain;
    // Keeps a model in the real home directory from deciding the "auto" row below.
    test::ScopedEnv home("HOME", (domain.dir() / "home").string());
    Config config;
    const std::pair<const char*, const char*> cases[] = {
        {"auto", "whisper"}, {"apple", "whisper"}, {"whisper", "whisper"}, {"other", "other"}, {"Apple", "Apple"},
    };
    for (const auto& [backend, resolved] : cases) {
        config.recognitionBackend = backend;
        EXPECT_EQ(resolveRecognitionBackend(config), resolved) << backend;
    }
    // With a model present "auto" is whisper as well, by the model rather than by the platform.
    fs::path turbo = domain.dir() / "home/.cache/varnoli/models/ggml-large-v3-turbo.bin";
    fs::create_directories(turbo.parent_path());
    test::writeFile(turbo, "");
    // Gives the empty file the size of a real model without writing its bytes; file systems with
    // sparse files store next to nothing for it.
    fs::resize_file(turbo, 1'600'000'000);
    config.recognitionBackend = "auto";
    EXPECT_EQ(resolveRecognitionBackend(config), "whisper");
    EXPECT_EQ(domain.newLines(), Strings{});
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
