/*
 * Runs Apple speech recognition against a scripted fake recogniser and checks the transcript, the
 * log and the calls the platform received. A run settles the locale, installs the model if needed,
 * reads the recording under a deadline and cleans the text; Japanese text is then mended, with a
 * second reading by the dictation recogniser when amounts are grouped wrongly. Reading new log
 * lines uses them up, while the fake's calls add up across runs, so a test drains the log before
 * the step it checks.
 */
#include "tebrin/Dictation/Recognition/AppleTranscriber.h"

#include "Platform/fake/FakeSpeechRecognizer.h"
#include "tebrin/Dictation/Audio/Recorder.h"
#include "tebrin/Dictation/Recognition/RecognitionBackend.h"
#include "tebrin/Dictation/Recognition/TranscriberCancellation.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// What a run needs: platform, recording and log. The waiting callback captures this, so an
// AppleHome must stay where it was built; a copy would note its deadlines in the first object.
struct AppleHome {
    test::SettingsTestDomain domain;
    std::shared_ptr<FakeSpeechRecognizer> platform = std::make_shared<FakeSpeechRecognizer>();
    fs::path wav = domain.dir() / "rec.wav";
    std::vector<double> deadlines;
    // Gets the deadline in seconds and returns how long to really wait. Each deadline is noted and
    // cut to two seconds, so a 600-second limit can be checked without sitting through it.
    AppleTranscriber::Waiting waiting = [this](double seconds) {
        deadlines.push_back(seconds);
        return std::chrono::milliseconds(2000);
    };
    // 160,000 zero samples at 16,000 a second make ten seconds of silence; the recognised text
    // comes from the fake's script.
    AppleHome() { Recorder::writeWAV(std::vector<int16_t>(16000 * 10), 16000, wav); }

    AppleOutcome<std::string> run(const std::string& language, Strings terms = {},
                                  std::shared_ptr<Transcriber::Cancellation> token = nullptr, bool mayLogBody = true) {
        return AppleTranscriber::run(platform, wav, language, terms, token, mayLogBody, waiting);
    }
};

// Puts either outcome into one string for comparison. The "text: " prefix keeps a transcript apart
// from a failure message, even when the transcript is empty.
std::string failureText(const AppleOutcome<std::string>& outcome) {
    auto* failure = std::get_if<AppleFailure>(&outcome);
    return failure ? describe(*failure) : "text: " + std::get<std::string>(outcome);
}

TEST(AppleTranscriber, ResolvesTheLanguageToASupportedLocale) {
    AppleHome home;
    test::ScopedEnv locale{"LC_ALL", "fr_FR.UTF-8"};
    // Either spelling of a supported locale matches it, a bare language or an unsupported region
    // takes the supported locale of that language (en-GB gives en-US), and auto follows LC_ALL.
    const std::pair<std::string, std::string> cases[] = {
        {"ja", "ja-JP"}, {"en-US", "en-US"}, {"en_US", "en-US"}, {"en-GB", "en-US"}, {"auto", "fr-FR"}};
    for (const auto& [language, identifier] : cases) {
        auto resolved = AppleTranscriber::resolveLocale(*home.platform, language, {});
        ASSERT_TRUE(std::holds_alternative<SpeechLocale>(resolved)) << language;
        EXPECT_EQ(std::get<SpeechLocale>(resolved).identifier, identifier) << language;
    }
    // No supported locale shares this language, so resolving fails, and the message repeats the
    // setting as it was spelled.
    auto refused = AppleTranscriber::resolveLocale(*home.platform, "de_DE", {});
    ASSERT_TRUE(std::holds_alternative<AppleFailure>(refused));
    EXPECT_EQ(describe(std::get<AppleFailure>(refused)),
              "Apple speech recognition does not support language 'de_DE' — supported locales: en-US, ja-JP, fr-FR");
}

TEST(AppleTranscriber, JoinsTheFinalResultsCleansThemAndLogsTheRun) {
    AppleHome home;
    appLog().setDebugEnabled(true);
    home.platform->installedSpeech = {{"en-US", "en"}};
    home.platform->script.results = {{"hello", true}, {"world [BLANK_AUDIO]", true}};
    home.platform->script.lastSampleTime = 3.5;
    home.domain.newLines();
    auto outcome = home.run("en", {"Varnoli", "whisper"});
    EXPECT_EQ(failureText(outcome), "text: hello world");
    Strings calls = home.platform->calls();
    EXPECT_EQ(calls, (Strings{"analyzer speech en-US", "context 2", "analyze", "finalize 3.500000"}));
    Strings lines = home.domain.newLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[DEBUG] apple speech biased towards 2 vocabulary terms");
    // Results are joined with a line break, which the log writes as \n. Cleanup then drops the
    // blank-audio mark and turns the break into a space, leaving the 11 characters of "hello
    // world".
    EXPECT_EQ(lines[1], "[DEBUG] apple speech output before cleanup=「hello\\nworld [BLANK_AUDIO]」");
    EXPECT_TRUE(lines[2].starts_with("[INFO] transcribed via Apple speech recognition in 0.")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with("s, 11 chars")) << lines[2];

    // A recording cut short keeps its text out of the log; no terms, no context.
    home.run("en", {}, nullptr, false);
    lines = home.domain.newLines();
    ASSERT_FALSE(lines.empty());
    // 25 is the length before cleanup: 5 + 1 + 5 + 1 + 13 for hello, the line break, world, a
    // space and [BLANK_AUDIO].
    EXPECT_EQ(lines[0], "[DEBUG] apple speech output before cleanup withheld for an incomplete recording; 25 chars");
    calls = home.platform->calls();
    // The list still holds the first run's calls, so a count of one shows that the second run sent
    // no context.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "context 2"), 1);
}

TEST(AppleTranscriber, NoLastSampleCancelsTheAnalysisAndGivesWhateverCame) {
    AppleHome home;
    // Without a last sample time there is no point to finalize up to, so the analysis is
    // cancelled. That is no failure: the outcome is an empty text.
    home.platform->script.lastSampleTime = std::nullopt;
    EXPECT_EQ(failureText(home.run("ja")), "text: ");
    EXPECT_EQ(home.platform->calls().back(), "cancelAndFinishNow");
}

TEST(AppleTranscriber, PassesPlatformFailuresOnAndLogsTheHintRefusal) {
    AppleHome home;
    // Both failures are set at once: refused hints cost only a warning and the run goes on, while
    // the file that cannot be opened ends it.
    home.platform->script.contextFailure = SpeechFailure{"too many words"};
    home.platform->script.openFailure = SpeechFailure{"The file could not be opened."};
    home.domain.newLines();
    EXPECT_EQ(failureText(home.run("en", {"a"})), "The file could not be opened.");
    EXPECT_EQ(home.domain.newMessages("WARN"),
              Strings{"Apple speech recognition would not take the vocabulary hints: too many words"});

    // Clears the earlier failures, since the open failure would end the run before it reached
    // finalize.
    home.platform->script = {};
    home.platform->script.finalizeFailure = SpeechFailure{"finalize broke"};
    EXPECT_EQ(failureText(home.run("en")), "finalize broke");
}

TEST(AppleTranscriber, TheFirstRunWaitsForTheModelDownload) {
    AppleHome home;
    // The model cannot be installed: nothing is marked ready, and the 10-second recording gets the
    // first run's 600 seconds.
    home.platform->installNeeded = true;
    home.platform->downloadFailure = SpeechFailure{"no network"};
    home.domain.newLines();
    EXPECT_EQ(failureText(home.run("ja")), "no network");
    EXPECT_EQ(home.domain.newMessages("INFO"),
              Strings{"Apple speech model for ja-JP is not installed — downloading via the system asset store"});
    // A failed download leaves the model unready, so the next run tries to install it again.
    EXPECT_FALSE(home.platform->modelReady());

    home.platform->downloadFailure = std::nullopt;
    EXPECT_EQ(failureText(home.run("ja")), "text: ");
    Strings info = home.domain.newMessages("INFO");
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[1], "Apple speech model for ja-JP installed");
    EXPECT_TRUE(home.platform->modelReady());
    EXPECT_EQ(failureText(home.run("ja")), "text: ");
    // The same recording gets 600 seconds twice, since the model was not ready when either run
    // began, and 60 once it was.
    EXPECT_EQ(home.deadlines, (std::vector<double>{600, 600, 60}));
}

TEST(AppleTranscriber, TheDeadlineCancelsTheRecognition) {
    AppleHome home;
    home.platform->script.hang = true;
    // Only the real wait shrinks to 50 ms; the messages still name the 600 seconds that were asked
    // for.
    home.waiting = [](double) { return 50ms; };
    home.domain.newLines();
    EXPECT_EQ(failureText(home.run("en")),
              "Apple speech recognition did not finish within 600s and was cancelled — if this was the first run, "
              "the system speech model may still have been downloading; try again.");
    EXPECT_EQ(home.domain.newErrors(), Strings{"Apple speech recognition exceeded its 600s deadline — cancelling"});
    // The cancelled background task ends and lets its analyzer go.
    for (int i = 0; i < 200 && !home.platform->analyzers().empty(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(home.platform->analyzers().empty());
}

TEST(AppleTranscriber, ACancelledDictationEndsTheRecognition) {
    AppleHome home;
    auto token = std::make_shared<Transcriber::Cancellation>();
    // Cancelled before the run starts, so it ends before any deadline is asked for, as the empty
    // list below shows.
    token->cancel();
    auto outcome = home.run("en", {}, token);
    ASSERT_TRUE(std::holds_alternative<AppleFailure>(outcome));
    EXPECT_TRUE(std::holds_alternative<RecognitionCancelled>(std::get<AppleFailure>(outcome)));
    EXPECT_TRUE(home.deadlines.empty());

    // Cancelled while the recogniser works: the task is stopped and the run reports a cancellation.
    home.platform->script.hang = true;
    token = std::make_shared<Transcriber::Cancellation>();
    // Waiting for an analyzer puts the cancel inside the recognition; an earlier one would only
    // repeat the case above.
    std::thread canceller([&] {
        home.platform->waitForAnalyzers(1);
        token->cancel();
    });
    outcome = home.run("en", {}, token);
    // Joined before the assertions: a failed ASSERT leaves the test, and destroying a thread that
    // is still joinable ends the program.
    canceller.join();
    ASSERT_TRUE(std::holds_alternative<AppleFailure>(outcome));
    EXPECT_TRUE(std::holds_alternative<RecognitionCancelled>(std::get<AppleFailure>(outcome)));
}

// A Japanese reading whose amounts are grouped wrongly, read again by the dictation transcriber.
struct JapaneseHome : AppleHome {
    // Both Japanese models count as installed, so no download lines mix with the mends. The first
    // text comes from the speech recogniser, the second script drives the dictation recogniser.
    JapaneseHome(const std::string& first, std::optional<FakeSpeechRecognizer::Script> second) {
        platform->installedSpeech = {{"ja-JP", "ja"}};
        platform->installedDictation = {{"ja-JP", "ja"}};
        platform->script.results = {{first, true}};
        platform->dictationScript = std::move(second);
        domain.newLines();
    }
    static FakeSpeechRecognizer::Script reading(const std::string& text) {
        FakeSpeechRecognizer::Script script;
        script.results = {{text, true}};
        return script;
    }
    // The INFO lines of the mends, without the recogniser's own line.
    Strings mends() {
        // Reading uses the lines up, so a second call gives only the mends logged after the first.
        Strings lines = domain.newMessages("INFO");
        std::erase_if(lines, [](const std::string& line) { return line.starts_with("transcribed via"); });
        return lines;
    }
};

TEST(AppleTranscriber, BrokenAmountsAreRegroupedFromASecondReading) {
    // A comma should be followed by three digits: 1,0000 has four and 2,00 has two, so both are
    // broken. The second reading also has two amounts, so each broken one can take its
    // counterpart.
    JapaneseHome home("1,0000円と2,00円", JapaneseHome::reading("10,000円と200円"));
    EXPECT_EQ(failureText(home.run("ja")), "text: 10,000円と200円");
    const Strings lines = home.mends();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("amount regroup: second reading ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("s, 2 broken, replaced 2")) << lines[0];
    EXPECT_EQ(home.platform->calls(), (Strings{"analyzer speech ja-JP", "analyze", "finalize 1.000000",
                                               "analyzer dictation ja-JP", "analyze", "finalize 1.000000"}));

    // English text is not mended, and a text without broken amounts is not read again.
    JapaneseHome english("1,0000 dollars", JapaneseHome::reading("10,000 dollars"));
    EXPECT_EQ(failureText(english.run("en-US")), "text: 1,0000 dollars");
    JapaneseHome plain("10,000円", JapaneseHome::reading("never"));
    EXPECT_EQ(failureText(plain.run("ja")), "text: 10,000円");
    // Analyzer, analyze and finalize make one reading, so the dictation script was not used.
    EXPECT_EQ(plain.platform->calls().size(), 3u);
}

TEST(AppleTranscriber, TheJapaneseMendsRunInOrderAndLogTheirCounts) {
    // Each flaw feeds one mend: the missing stop after 晴れです, the stray one before ね, the amount
    // 1,0000, the mixed 三千500, the vague 1数千 and 10分 before に. The second reading still holds the
    // last three, so those changes come from the later mends and not from it.
    JapaneseHome home("第 3 章は晴れです明日は雨です。ね！1,0000円と三千500円で1数千円を10分に理解",
                      JapaneseHome::reading("第3章は晴れです明日は雨ですね！10,000円と三千500円で1数千円を10分に理解"));
    EXPECT_EQ(failureText(home.run("ja")),
              "text: 第3章は晴れです。明日は雨ですね！10,000円と3500円で一万数千円を十分に理解");
    Strings lines = home.mends();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "run-on sentences: 1 full stop(s) put in");
    EXPECT_EQ(lines[1], "pause full stops: 1 dropped before a closing particle, 0 turned into a comma");
    EXPECT_TRUE(lines[2].ends_with("s, 1 broken, replaced 1")) << lines[2];
    EXPECT_EQ(lines[3], "mixed numerals: 1 number(s) written in digits");
    EXPECT_EQ(lines[4], "vague numbers: 1 tail(s) of zeros written as 万 or 千, 1 written in kanji");
    EXPECT_EQ(lines[5], "enough spelling: 1 「10分」 written as 「十分」");
}

TEST(AppleTranscriber, TheFirstReadingStaysWhenTheSecondCannotBeMade) {
    const std::string first = "1,0000円と2,00円";
    JapaneseHome home(first, JapaneseHome::reading("10,000円と200円"));
    // Only another locale's dictation model is installed, so no second reading is made and the
    // reason is logged at INFO.
    home.platform->installedDictation = {{"ja-JP-x-other", "ja"}};
    EXPECT_EQ(failureText(home.run("ja")), "text: " + first);
    EXPECT_EQ(home.mends(), Strings{"amount regroup: 2 broken, kept the first reading: the second recognizer's "
                                    "model for ja-JP is not installed"});

    home.platform->installedDictation = {{"ja-JP", "ja"}};
    // Here the second reading is tried and fails. That is logged as a warning, but the run still
    // succeeds with its first text.
    home.platform->dictationScript->analyzeFailure = SpeechFailure{"the reading broke"};
    EXPECT_EQ(failureText(home.run("ja")), "text: " + first);
    EXPECT_EQ(home.domain.newMessages("WARN"),
              Strings{"amount regroup: 2 broken, kept the first reading: the second reading failed: the reading broke"});

    // Three numbers cannot be paired with the first reading's two, so none is replaced, even
    // though 10,000 would fit.
    home.platform->dictationScript = JapaneseHome::reading("10,000円と2円と3円");
    EXPECT_EQ(failureText(home.run("ja")), "text: " + first);
    const Strings lines = home.mends();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("s, kept the first reading: it has 2 numbers, the second 3")) << lines[0];
}

TEST(AppleTranscriber, ACancellationDuringTheSecondReadingEndsTheRecognition) {
    FakeSpeechRecognizer::Script hanging;
    hanging.hang = true;
    JapaneseHome home("1,0000円", hanging);
    auto token = std::make_shared<Transcriber::Cancellation>();
    std::thread canceller([&] {
        // The first analyzer belongs to the first reading, so waiting for two puts the cancel
        // inside the second.
        home.platform->waitForAnalyzers(2);
        token->cancel();
    });
    auto outcome = home.run("ja", {}, token);
    canceller.join();
    ASSERT_TRUE(std::holds_alternative<AppleFailure>(outcome)) << failureText(outcome);
    EXPECT_TRUE(std::holds_alternative<RecognitionCancelled>(std::get<AppleFailure>(outcome)));
    // A cancellation is not treated as a failed second reading: the first text is not handed back
    // and no warning is logged.
    EXPECT_TRUE(home.domain.newMessages("WARN").empty());
}

TEST(AppleTranscriber, WarmUpInstallsBothModelsOnceTheBackendIsApple) {
    AppleHome home;
    Config config;
    config.spokenLanguage = "ja";
    config.recognitionBackend = "whisper";
    // With whisper chosen this call leaves nothing in the platform's call list, which is compared
    // whole at the end.
    AppleTranscriber::warmUpIfNeeded(home.platform, config);
    config.recognitionBackend = "apple";
    home.platform->installNeeded = true;
    home.domain.newLines();
    AppleTranscriber::warmUpIfNeeded(home.platform, config);
    Strings info;
    // The warm-up works in the background, so the test polls for about two seconds. Each read
    // returns only new lines, hence the gathering until all five are there.
    for (int i = 0; i < 200 && info.size() < 5; ++i) {
        std::this_thread::sleep_for(10ms);
        for (const std::string& line : home.domain.newMessages("INFO")) info.push_back(line);
    }
    EXPECT_EQ(info, (Strings{
                        "Apple speech model for ja-JP is not installed — downloading via the system asset store",
                        "Apple speech model for ja-JP installed",
                        "Apple speech recognition ready (locale ja-JP)",
                        "amount regroup: second recognizer's model for ja-JP is not installed — downloading via the "
                        "system asset store",
                        "amount regroup: second recognizer's model for ja-JP installed",
                    }));
    EXPECT_EQ(home.platform->calls(), (Strings{"download ja-JP", "download ja-JP"}));
}

TEST(AppleTranscriber, WarmUpFailuresAreLoggedOnly) {
    AppleHome home;
    Config config;
    config.spokenLanguage = "de";
    config.recognitionBackend = "apple";
    home.domain.newLines();
    AppleTranscriber::warmUpIfNeeded(home.platform, config);
    Strings warnings;
    for (int i = 0; i < 200 && warnings.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        warnings = home.domain.newMessages("WARN");
    }
    EXPECT_EQ(warnings, Strings{"Apple speech recognition warm-up failed: Apple speech recognition does not support "
                                "language 'de' — supported locales: en-US, ja-JP, fr-FR"});
}

TEST(AppleTranscriber, TheDesktopHasNoRecogniserSoAppleRecognitionIsWhisper) {
    EXPECT_FALSE(makeSystemSpeechRecognizer()->isAvailable());
    Config config;
    config.recognitionBackend = "apple";
    EXPECT_EQ(resolveRecognitionBackend(config), "whisper");
    // The same setting resolves to apple when the second argument is true, so the fallback does
    // not come from the config.
    EXPECT_EQ(resolveRecognitionBackend(config, true), "apple");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
