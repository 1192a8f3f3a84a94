// The transcript rules on a real transcript: `varnoli dictate-file` over a WAV spoken by espeak-ng,
// recognised by the bundled whisper-cli with a test model that hears a chosen text in any audio,
// into the history of a private data folder.
#include "EndToEnd/VarnoliProcess.h"
#include "EndToEnd/WhisperHearing.h"
#include "Support/TestSupport.h"
#include "Support/WhisperFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;
using test::VarnoliHome;

// Runs `dictate-file` in a private home and checks each result twice: in the transcript line the
// program prints and in the history row it leaves behind. SetUp prepares the recording and the
// dictionary once per test, while dictate() writes the model and settings anew for each run, so
// one test can dictate several times with different text or options. The history carries over
// between those runs, which is why the checks read its newest matching row.
struct TranscriptRulesOnAFile : testing::Test {
    VarnoliHome home;
    fs::path wav;

    void SetUp() override {
        // The spoken words never reach the expectations, since the model hears its own chosen text
        // whatever the audio says.
        auto spoken = test::writeSpokenWav(home.dir / "sample.wav", "the server");
        ASSERT_TRUE(spoken);
        wav = *spoken;
        fs::create_directories(home.home / "dictionary");
        test::writeFile(home.home / "dictionary" / "ja.tsv", "# 辞書\nUbuntu\tウブントゥ\n");
    }
    // `varnoli dictate-file` of a recording heard as `heard`, in Japanese.
    test::ProgramResult dictate(const std::string& heard, bool spokenPunctuation) {
        auto model = test::writeWhisperModelHearing(home.dir.path(), heard);
        if (!model) return {};
        fs::create_directories(home.dir / "config" / "varnoli");
        test::writeFile(home.dir / "config" / "varnoli" / "jp.varnoli.app.json",
                        nlohmann::json{{"whisper_cli", test::builtWhisperCLI().string()},
                                       {"whisper_model", model->string()},
                                       {"recognition_backend", "whisper"},
                                       {"spoken_language", "ja"},
                                       {"spoken_punctuation", spokenPunctuation}}
                            .dump());
        return home.run({"dictate-file", wav.string()});
    }
    // The last matching row wins, so this relies on newer dictations standing further down the
    // file; with no match the result is empty.
    std::string newestDictation() {
        std::string text;
        std::istringstream lines(test::readFile(home.home / "history.jsonl"));
        for (std::string line; std::getline(lines, line);) {
            auto row = nlohmann::json::parse(line, nullptr, false);
            // A line that does not parse comes back discarded instead of throwing, and must be
            // skipped before value(), which throws on anything but an object.
            if (!row.is_discarded() && row.value("bundleId", "") == "jp.varnoli.app") text = row.value("text", "");
        }
        return text;
    }
};

TEST_F(TranscriptRulesOnAFile, TheDictionaryAndSpokenPunctuationShapeWhatIsKept) {
    const std::string heard = "うぶんとぅのサーバーを使いますかハテナ";
    auto result = dictate(heard, true);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("transcript: Ubuntuのサーバーを使いますか？\n"), std::string::npos) << result.out;
    EXPECT_EQ(newestDictation(), "Ubuntuのサーバーを使いますか？");

    // Same words with the option off: ハテナ stays as spoken instead of becoming ？, while the
    // dictionary still turns うぶんとぅ into Ubuntu.
    result = dictate(heard, false);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("transcript: Ubuntuのサーバーを使いますかハテナ\n"), std::string::npos) << result.out;
    EXPECT_EQ(newestDictation(), "Ubuntuのサーバーを使いますかハテナ");
}

TEST_F(TranscriptRulesOnAFile, ALoneWordLosesItsFullStopASentenceKeepsIt) {
    const std::pair<std::string, std::string> cases[] = {{"東京。", "東京"}, {"東京です。", "東京です。"}};
    for (const auto& [heard, typed] : cases) {
        auto result = dictate(heard, true);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("transcript: " + typed + "\n"), std::string::npos) << result.out;
        EXPECT_EQ(newestDictation(), typed);
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
