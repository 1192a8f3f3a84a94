// The question recheck in the running program: `varnoli dictate-file` of a Japanese recording,
// recognised here by the bundled whisper-cli (this desktop has no platform recogniser), says once
// in its log that the recheck does not apply, and says nothing when the recheck is switched off.
#include "EndToEnd/VarnoliProcess.h"
#include "EndToEnd/WhisperHearing.h"
#include "Support/TestSupport.h"
#include "Support/WhisperFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST(QuestionRecheckEndToEnd, ADictatedFileRecognisedByWhisperIsNotRechecked) {
    test::VarnoliHome home;
    auto wav = test::writeSpokenWav(home.dir / "sample.wav", "ashita iku");
    auto model = test::writeWhisperModelHearing(home.dir.path(), "明日行く");
    ASSERT_TRUE(wav && model);
    for (bool recheck : {true, false}) {
        fs::create_directories(home.dir / "config" / "varnoli");
        test::writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json",
                        nlohmann::json{{"whisper_cli", test::builtWhisperCLI().string()},
                                       {"whisper_model", model->string()},
                                       {"recognition_backend", "apple"},
                                       {"spoken_language", "ja"},
                                       {"question_recheck_whisper", recheck}}
                            .dump());
        fs::remove(home.logFile);
        auto result = home.run({"dictate-file", wav->string()});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("transcript: 明日行く"), std::string::npos) << result.out;
        // The command keeps its log lines off the terminal: they are in the log file.
        const std::string log = test::readFile(home.logFile);
        EXPECT_EQ(occurrences(log, "question recheck: skipped(not-apple)"), recheck ? 1u : 0u) << log;
        EXPECT_EQ(occurrences(log, "question recheck:"), recheck ? 1u : 0u) << log;
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
