// The platform live recogniser against the scripted fake recogniser: results become LiveText in
// order, failures leave their WARN lines, audio is held back until the analyzer is ready and the
// analyzer's input keeps only the newest buffers.
#include "tebrin/Dictation/Recognition/AppleAnalyzerSession.h"
#include "tebrin/Dictation/Recognition/ApplePreviewTranscriber.h"

#include "Platform/fake/FakeSpeechRecognizer.h"
#include "Platform/fake/ManualMainQueue.h"
#include "tebrin/Foundations/Logger.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// The count is in characters as a reader sees them, not in bytes or code points. 日本語 and 日本人 share
// six UTF-8 bytes but settle 2, and "cafe" plus a combining accent is five code points but settles
// 4.
TEST(LiveText, SettledIsTheCommonPrefixUnderCanonicalEquivalence) {
    struct Case {
        std::string settled, full;
        size_t count;
    };
    const Case cases[] = {
        {"", "abc", 0},
        {"ab", "ab cde", 2},
        {"abcdef", "abc", 3},          // capped at the full text's length
        {"cafe\u0301!", "caf\u00e9?", 4},  // é composed or decomposed is one equal character
        {"日本語", "日本人", 2},
        {"x", "", 0},
    };
    for (const Case& c : cases) {
        LiveText update = LiveText::joined(c.settled, c.full);
        EXPECT_EQ(update.text, c.full);
        EXPECT_EQ(update.settled, c.count) << c.settled << " / " << c.full;
    }
}

// One engine wired to the fake platform and a hand-driven main queue. Updates reach `updates` only
// when a test pumps `main`, so a test can stop, restart or inspect the engine while a result is
// still queued.
struct LiveHome {
    test::SettingsTestDomain& domain;
    ManualMainQueue main;
    std::shared_ptr<FakeSpeechRecognizer> platform = std::make_shared<FakeSpeechRecognizer>();
    // Built from `main` and `platform`, so it has to stay declared after both: members are
    // initialised in declaration order.
    std::shared_ptr<ApplePreviewTranscriber> engine = std::make_shared<ApplePreviewTranscriber>(main, platform);
    std::vector<LiveText> updates;
    Config config;
    Strings seen;

    explicit LiveHome(test::SettingsTestDomain& domain) : domain(domain) {
        // Many expectations match [DEBUG] lines, which need debug logging switched on.
        appLog().setDebugEnabled(true);
        config.spokenLanguage = "en";
        engine->onUpdate = [this](const LiveText& update) { updates.push_back(update); };
    }
    // The update callback writes to `updates`, which is declared after `engine` and so destroyed
    // before it. Stopping here, while all members still exist, ends the session first.
    ~LiveHome() { engine->stop(); }

    // The analyzer of the running session, once it took the session's input (the analyzer is ready).
    FakeSpeechRecognizer::Analyzer* readyAnalyzer() {
        // Takes the newest analyzer and polls for its input for about two seconds (200 × 10 ms).
        // It returns null on a timeout, so callers must assert on the result before using it.
        if (!platform->waitForAnalyzers(1)) return nullptr;
        auto* analyzer = platform->analyzers().back();
        for (int i = 0; i < 200 && !analyzer->input(); ++i) std::this_thread::sleep_for(10ms);
        return analyzer->input() ? analyzer : nullptr;
    }
    // Waits until the log shows a line containing `part`.
    bool logShows(const std::string& part) {
        for (int i = 0; i < 200; ++i) {
            // Lines already read are kept in `seen`, so one that was picked up during an earlier
            // search can still be found by a later one, whatever order the tests ask in.
            for (const std::string& line : domain.newLines()) seen.push_back(line);
            for (const std::string& line : seen)
                if (line.find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Looks once without waiting. Use it for lines that must already be written, or to show that a
    // line is absent; logShows() is for lines another thread may still be about to write.
    bool logged(const std::string& part) {
        for (const std::string& line : domain.newLines()) seen.push_back(line);
        return std::any_of(seen.begin(), seen.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
};

TEST(AppleLivePreview, FinalAndVolatileResultsBecomeUpdatesInOrder) {
    test::SettingsTestDomain domain;
    LiveHome home(domain);
    ASSERT_TRUE(home.engine->start(home.config, "Varnoli、whisper"));
    EXPECT_TRUE(home.engine->isRunning());
    auto* analyzer = home.readyAnalyzer();
    ASSERT_NE(analyzer, nullptr);
    EXPECT_EQ(analyzer->module().kind, SpeechModuleKind::liveResults);
    // The configured language is the bare "en"; the session has to resolve it to a supported
    // regional locale.
    EXPECT_EQ(analyzer->module().locale.identifier, "en-US");

    analyzer->deliver({"[BLANK_AUDIO]", false});  // cleans to nothing: neither counted nor handed on
    analyzer->deliver({"ab", true});
    analyzer->deliver({"cde", false});
    analyzer->deliver({"", true});  // clears the volatile text, adds nothing
    analyzer->deliver({"f", false});
    // Five results go in but four updates come out, because the blank marker yields none.
    ASSERT_TRUE(home.main.runUntil([&] { return home.updates.size() == 4; }, 2s));
    // Final text accumulates and volatile text is replaced. "ab" settles 2 characters, "cde" is
    // appended after a space but stays unsettled, the empty final result takes it away again, and
    // "f" follows the same settled "ab".
    const std::vector<LiveText> expected = {{"ab", 2}, {"ab cde", 2}, {"ab", 2}, {"ab f", 2}};
    EXPECT_EQ(home.updates, expected);

    Strings calls = home.platform->calls();
    EXPECT_EQ(calls[0], "analyzer speech en-US");
    // The vocabulary string given to start() holds two terms separated by "、".
    EXPECT_EQ(calls[1], "context 2");
    EXPECT_EQ(calls[2], "start");
    EXPECT_TRUE(home.logged("[DEBUG] live preview started: Apple streaming recognition (language en)"));
    EXPECT_TRUE(home.logged("[DEBUG] live preview: finalized 2 chars"));

    home.engine->stop();
    EXPECT_FALSE(home.engine->isRunning());
    EXPECT_TRUE(home.logShows("[DEBUG] live preview: Apple streaming recognition ended after 4 updates"));
    EXPECT_TRUE(home.logShows("[DEBUG] live preview stopped"));
    // The run ends: the analyzer is cancelled and goes away, silently.
    for (int i = 0; i < 200 && !home.platform->analyzers().empty(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(home.platform->analyzers().empty());
    EXPECT_EQ(home.platform->calls().back(), "cancelAndFinishNow");
    // `seen` holds everything logged since the test began, so this covers the whole run and not
    // just the shutdown.
    EXPECT_FALSE(home.logged("[WARN]"));
}

TEST(AppleLivePreview, AnUpdateOfAnEarlierSessionIsDropped) {
    test::SettingsTestDomain domain;
    LiveHome home(domain);
    ASSERT_TRUE(home.engine->start(home.config, ""));
    auto* first = home.readyAnalyzer();
    ASSERT_NE(first, nullptr);
    first->deliver({"old", true});
    // Waits for the update to be queued without running it, so that it is still pending when the
    // next session starts.
    for (int i = 0; i < 200 && home.main.pendingCount() == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(home.main.pendingCount(), 1u);

    ASSERT_TRUE(home.engine->start(home.config, ""));  // stops the first session
    // Runs the queued update of the first session now that the second is current; it must not
    // reach onUpdate.
    home.main.runPending();
    EXPECT_TRUE(home.updates.empty());
    // The first session's analyzer goes once its run ends; the second one is then the only one.
    auto settled = [&] {
        Strings calls = home.platform->calls();
        // Both conditions matter: readyAnalyzer() takes the last analyzer in the list and could
        // otherwise hand back the first session's.
        return std::count(calls.begin(), calls.end(), "start") == 2 && home.platform->analyzers().size() == 1;
    };
    for (int i = 0; i < 200 && !settled(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(settled());
    auto* second = home.readyAnalyzer();
    ASSERT_NE(second, nullptr);
    second->deliver({"new", true});
    ASSERT_TRUE(home.main.runUntil([&] { return !home.updates.empty(); }, 2s));
    // "old" was final in the first session, yet none of it carries over: the text starts afresh,
    // with all 3 characters settled.
    EXPECT_EQ(home.updates, (std::vector<LiveText>{{"new", 3}}));
}

TEST(AppleLivePreview, FailuresLeaveTheirWarningsAndNoText) {
    struct Case {
        std::string name;
        std::function<void(FakeSpeechRecognizer&, Config&)> arrange;
        std::string warning;
    };
    const Case cases[] = {
        {"language", [](FakeSpeechRecognizer&, Config& c) { c.spokenLanguage = "de"; },
         "[WARN] live preview: Apple streaming recognition unavailable: Apple speech recognition does not support "
         "language 'de' — supported locales: en-US, ja-JP, fr-FR"},
        {"model", [](FakeSpeechRecognizer& p, Config&) { p.installNeeded = true, p.downloadFailure = SpeechFailure{"no network"}; },
         "[WARN] live preview: Apple streaming recognition unavailable: no network"},
        {"format", [](FakeSpeechRecognizer& p, Config&) { p.bestFormat.reset(); },
         "[WARN] live preview: no audio format the Apple analyzer and the recorder both accept — streaming preview off "
         "for this recording"},
        {"converter", [](FakeSpeechRecognizer& p, Config&) { p.converterAvailable = false; },
         "[WARN] live preview: cannot convert 16 kHz mono Int16 to 16000 Hz, 1 ch, float32 — streaming preview off for "
         "this recording"},
        {"analyzer", [](FakeSpeechRecognizer& p, Config&) { p.script.startFailure = SpeechFailure{"analyzer broke"}; },
         "[WARN] live preview: Apple streaming recognition failed: analyzer broke"},
    };
    test::SettingsTestDomain domain;
    for (const Case& c : cases) {
        // A new home for each case gives it an unscripted platform and an empty `seen`.
        LiveHome home(domain);
        c.arrange(*home.platform, home.config);
        // These failures do not show in the return value: start() still reports true, and the
        // warning in the log is the only sign.
        EXPECT_TRUE(home.engine->start(home.config, "")) << c.name;
        EXPECT_TRUE(home.logShows(c.warning)) << c.name;
        home.engine->session()->feed(std::vector<int16_t>(1600, 5));  // no analyzer takes it
        home.engine->stop();
        // Runs whatever is queued before the check, so an empty `updates` means that nothing was
        // sent, not that it is still waiting.
        home.main.runPending();
        EXPECT_TRUE(home.updates.empty()) << c.name;
    }
}

TEST(AppleLivePreview, WithoutThePlatformRecogniserStartRefuses) {
    test::SettingsTestDomain domain;
    LiveHome home(domain);
    home.platform->available = false;
    EXPECT_FALSE(home.engine->start(home.config, ""));
    EXPECT_FALSE(home.engine->isRunning());
    EXPECT_EQ(home.engine->session(), nullptr);
    // Stopping an engine that never started must log nothing, since the next check compares the
    // complete list of new lines.
    home.engine->stop();
    EXPECT_EQ(home.domain.newLines(), Strings{"[WARN] live preview off: this desktop has no system speech recognizer"});
}

TEST(AppleLivePreview, AudioBeforeTheAnalyzerIsReadyIsHeldBackUpToTenSeconds) {
    test::SettingsTestDomain domain;
    LiveHome home(domain);
    home.platform->installNeeded = true;
    // Declared after `home`, so on an early exit it is destroyed first; the abandoned promise then
    // releases the waiting install before the engine is stopped.
    std::promise<void> installed;
    // The hook is a copyable callable, so it captures a shared_future; a plain future can only be
    // moved.
    std::shared_future<void> done = installed.get_future().share();
    home.platform->whileInstalling = [done] { done.wait(); };
    ASSERT_TRUE(home.engine->start(home.config, ""));
    std::shared_ptr<AppleAnalyzerSession> session = home.engine->session();
    // Each buffer is one second at 16 kHz, filled with its own index, so the last sample kept
    // tells which second was the last to be accepted.
    for (int second = 0; second < 12; ++second) session->feed(std::vector<int16_t>(16000, int16_t(second)));
    // Has to come before readyAnalyzer(), as the analyzer cannot become ready while the install is
    // blocked.
    installed.set_value();

    auto* analyzer = home.readyAnalyzer();
    ASSERT_NE(analyzer, nullptr);
    auto input = analyzer->input();
    auto held = input->next({});
    ASSERT_TRUE(held);
    ASSERT_EQ(held->frames(), 160000u);  // the first ten seconds as one buffer; the rest was dropped
    // Seconds 0 to 9 fit, so the last sample is 9, scaled from Int16 to float by 1/32768.
    EXPECT_FLOAT_EQ(held->samples.back(), 9 / 32768.0f);
    EXPECT_TRUE(home.logShows("[DEBUG] live preview: Apple analyzer ready, releasing 10.0s of held-back audio"));
}

TEST(AppleLivePreview, OnceReadyEachBufferIsConvertedAndOnlyTheNewestAreKept) {
    test::SettingsTestDomain domain;
    LiveHome home(domain);
    ASSERT_TRUE(home.engine->start(home.config, ""));
    auto* analyzer = home.readyAnalyzer();
    ASSERT_NE(analyzer, nullptr);
    // Holding the session here keeps it alive past stop(), so that it can be fed once more
    // afterwards.
    std::shared_ptr<AppleAnalyzerSession> session = home.engine->session();
    auto input = analyzer->input();

    session->feed({0x7fff});  // the converter fails on this one: dropped, streaming goes on
    EXPECT_TRUE(home.logShows("[WARN] live preview: audio conversion failed: scripted failure"));
    EXPECT_EQ(input->count(), 0u);
    // Each buffer's length is its number, so a frame count identifies it. With 70 fed and 7 the
    // oldest left, buffers 7 to 70 remain, which is 64.
    for (int i = 1; i <= 70; ++i) session->feed(std::vector<int16_t>(size_t(i), 100));
    EXPECT_EQ(input->count(), AppleAnalyzerSession::queueCapacity);
    auto oldest = input->next({});
    ASSERT_TRUE(oldest);
    EXPECT_EQ(oldest->frames(), 7u);  // the six oldest were dropped

    home.engine->stop();
    session->feed(std::vector<int16_t>(100, 1));  // a stopped session takes nothing more
    // One less than the capacity because the oldest buffer was taken out above; a higher count
    // would mean the late audio got in.
    EXPECT_EQ(input->count(), AppleAnalyzerSession::queueCapacity - 1);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
