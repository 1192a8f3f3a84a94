/*
 * Drives read-back from choosing a voice to the end of a reading, with a fake synthesiser and a
 * main queue whose clock moves by hand. The voice functions are tested on plain lists of installed
 * voices. The controller takes a finished dictation, decides whether to read it, cuts it, picks
 * the voice and hands it to the synthesiser; starts and ends come back through the main queue, so
 * a test has to run that queue before it looks at the menu row or the messages. The fake never
 * starts or finishes a reading unless told to.
 */
#include "tebrin/Dictation/Readback/ReadbackController.h"
#include "tebrin/Dictation/Readback/ReadbackVoices.h"

#include "../../Settings/DictationTestHome.h"
#include "Platform/fake/FakeSpeechSynthesizer.h"
#include "Platform/fake/ManualMainQueue.h"
#include "Support/TestSupport.h"
#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

// The identifier serves as the name too, since these tests compare identifiers.
Readback::InstalledVoice voice(const char* identifier, const char* language) {
    return {identifier, language, identifier, Readback::VoiceQuality::standard};
}

TEST(ReadbackVoices, TheChosenVoiceReadsOnlyWhenItSpeaksTheLanguage) {
    const std::vector<Readback::InstalledVoice> installed = {voice("gmw/en-GB", "en-gb"), voice("gmw/en-US", "en_US"),
                                                             voice("jpx/ja", "ja"), voice("roa/fr", "fr")};
    EXPECT_EQ(Readback::languageVoiceIdentifier("en-US", installed), "gmw/en-US");  // exact, "_" and case aside
    // No voice has the region AU, so the first voice of the same language in the list is taken.
    EXPECT_EQ(Readback::languageVoiceIdentifier("en-AU", installed), "gmw/en-GB");  // any English, list order
    EXPECT_EQ(Readback::languageVoiceIdentifier("de", installed), std::nullopt);
    EXPECT_EQ(Readback::languageVoiceIdentifier("", installed), std::nullopt);
    // Matching goes by the language and leaves the region aside, so both English voices count.
    EXPECT_EQ(Readback::voicesMatching("EN_us", installed).size(), 2u);
    // The blanks around the setting are trimmed. The chosen American voice also stays for British
    // English, as speaking the language is enough.
    EXPECT_EQ(Readback::resolveVoiceIdentifier(" gmw/en-US ", "en-GB", installed), "gmw/en-US");
    EXPECT_EQ(Readback::resolveVoiceIdentifier("roa/fr", "ja", installed), "jpx/ja");  // speaks another language
    EXPECT_EQ(Readback::resolveVoiceIdentifier("nope", "fr", installed), "roa/fr");   // not installed
}

// A language without a region reads in the desktop's region when the desktop speaks it, else where
// the language is most spoken; never in the first of its voices by name.
TEST(ReadbackVoices, ALanguageWithoutARegionTakesTheDesktopsRegionElseItsMainOne) {
    // The Caribbean voice stands first on purpose: taking the first English voice would give the
    // wrong answer in four of the five cases below.
    const std::vector<Readback::InstalledVoice> installed = {voice("gmw/en-029", "en-029"), voice("gmw/en-GB", "en-gb"),
                                                             voice("gmw/en-US", "en-us"), voice("roa/fr", "fr")};
    // These two variables outrank LANG, so they are cleared for the whole test, or the settings of
    // the machine running it would decide the result.
    test::ScopedEnv all("LC_ALL", std::nullopt), messages("LC_MESSAGES", std::nullopt);
    struct Case {
        const char* desktop;
        const char* language;
        const char* voice;
    };
    // The desktop's region counts only together with its language: fr_CA says nothing about
    // English, so the main region is used. A region in the requested language, as in en-029, beats
    // the desktop's.
    for (const Case& c : std::vector<Case>{{"en_GB.UTF-8", "en", "gmw/en-GB"},
                                           {"en.UTF-8", "en", "gmw/en-US"},
                                           {"C", "en", "gmw/en-US"},
                                           {"fr_CA.UTF-8", "en", "gmw/en-US"},
                                           {"en_GB.UTF-8", "en-029", "gmw/en-029"}}) {
        test::ScopedEnv language("LANGUAGE", std::nullopt), lang("LANG", c.desktop);
        EXPECT_EQ(Readback::languageVoiceIdentifier(c.language, installed), c.voice) << c.desktop << " " << c.language;
    }
}

TEST(ReadbackVoicePicker, RowsFollowTheLanguageKeepAMissingChoiceAndSortTheLanguageFirst) {
    using Kind = Readback::VoiceRow::Kind;
    // The list is in no useful order, so the order of the rows has to come from the sorting under
    // test.
    const std::vector<Readback::InstalledVoice> installed = {
        {"roa/fr", "fr", "French", {}}, {"gmw/en-GB", "en-gb", "English (GB)", {}},
        {"gmw/en-US", "en_US", "English (US)", {}}, {"jpx/ja", "ja", "Japanese", {}}};
    struct Case {
        std::string language, selected;
        bool all;
        std::vector<std::string> identifiers;  // of the rows after the first
        bool released;
    };
    const Case cases[] = {
        {"en", "", false, {"gmw/en-GB", "gmw/en-US"}, false},
        {"en", " gone ", false, {"gone", "gmw/en-GB", "gmw/en-US"}, false},
        {"ja", "", true, {"jpx/ja", "gmw/en-GB", "gmw/en-US", "roa/fr"}, false},  // the language first, then by language
        {"de", "", false, {"gmw/en-GB", "gmw/en-US", "roa/fr", "jpx/ja"}, true},   // no German: every voice, by language
    };
    for (const Case& c : cases) {
        // Row 0 always stands for the voice of the language, which is why the comparison below
        // starts at row 1.
        const Readback::VoiceList list = Readback::voiceList(installed, c.language, c.selected, c.all);
        ASSERT_FALSE(list.rows.empty());
        EXPECT_EQ(list.rows[0].kind, Kind::followLanguage);
        std::vector<std::string> identifiers;
        for (size_t i = 1; i < list.rows.size(); ++i) identifiers.push_back(list.rows[i].identifier());
        EXPECT_EQ(identifiers, c.identifiers) << c.language << "/" << c.selected;
        // The filter counts as released when no voice speaks the language and all are listed
        // instead. Asking for all voices, as in the ja case, is not a release.
        EXPECT_EQ(list.languageFilterReleased, c.released) << c.language;
    }
    const Readback::VoiceList list = Readback::voiceList(installed, "en", "gone", false);
    EXPECT_EQ(list.rows[1].kind, Kind::notInstalled);
    // The rows are the language's voice, the missing choice, en-GB and en-US, so en-US has index
    // 3.
    EXPECT_EQ(list.index("gmw/en-US"), 3u);
    EXPECT_EQ(list.index(""), 0u);
    EXPECT_EQ(list.index("roa/fr"), 0u);  // not listed: the voice of the language
    // With no voices at all there is nothing to show instead, so the filter is not reported as
    // released.
    EXPECT_FALSE(Readback::voiceList({}, "en", "", false).languageFilterReleased);
    EXPECT_EQ(Readback::languageVoiceName("ja", installed), "Japanese");
    EXPECT_EQ(Readback::languageVoiceName("de", installed), std::nullopt);
}

TEST(ReadbackSpeaker, TextsAreCutAtTheLimitInCharacters) {
    const ReadbackSpeaker::Cut twelve = ReadbackSpeaker::cut("あいうえおかきくけこさし", 10);
    EXPECT_EQ(twelve.text, "あいうえおかきくけこ");
    // The length is that of the whole text, not of the cut, so the log can say how long the text
    // was.
    EXPECT_EQ(twelve.length, 12u);
    EXPECT_TRUE(twelve.truncated);
    // Zero and negative limits mean no limit; 12 fits the text exactly and 13 leaves room.
    for (int64_t limit : {0, -1, 12, 13}) EXPECT_FALSE(ReadbackSpeaker::cut("あいうえおかきくけこさし", limit).truncated);
    // An emoji sequence and a flag count one character each.
    EXPECT_EQ(ReadbackSpeaker::cut("👨‍👩‍👧🇯🇵ab", 2).text, "👨‍👩‍👧🇯🇵");
    // A long text with a small limit: the cut is the first 500 characters, whatever the size of
    // the rest.
    const std::string megabyte(1 << 20, 'a');
    EXPECT_EQ(ReadbackSpeaker::cut(megabyte, 500).text, std::string(500, 'a'));
}

struct ReadbackHome : test::DictationTestHome {
    // The controller keeps using this queue, so the queue is declared first and destroyed after
    // it.
    ManualMainQueue main;
    std::shared_ptr<FakeSpeechSynthesizer> synthesizer = std::make_shared<FakeSpeechSynthesizer>();
    std::unique_ptr<ReadbackController> controller;
    std::vector<StatusMenuRow> rows;
    Texts flashes;
    Config config;

    ReadbackHome() {
        // The voices are filled in before the fake is put in place, so whoever asks for the list
        // finds both.
        synthesizer->installed = {{"gmw/en-US", "en-us", "English (America)"}, {"jpx/ja", "ja", "Japanese"}};
        Readback::useSynthesizer(synthesizer);
        controller = std::make_unique<ReadbackController>(main);
        // The messages for the user are collected here, so a test can compare them all, in order.
        controller->onFlash = [this](const std::string& text) { flashes.push_back(text); };
        controller->buildMenuItems(rows, 0);
        config.readback = true;
        config.spokenLanguage = "ja";
    }
    ~ReadbackHome() {
        // The controller has to go first. rows and flashes are declared after it and would
        // otherwise be destroyed before it, while its callback still writes to flashes. It also
        // must not outlive the fake synthesiser that the next line removes.
        controller.reset();
        Readback::useSynthesizer(nullptr);
    }
    bool stopRowShown() const { return rows.at(0).visible; }
    // Waits until the synthesiser got its `count`th reading.
    bool heard(size_t count) {
        return main.runUntil([&] { return synthesizer->readings().size() >= count; }, 10s);
    }
};

TEST(ReadbackController, ATypedDictationIsReadInTheLanguagesVoiceWithTheStopRowShownMeanwhile) {
    ReadbackHome home;
    EXPECT_FALSE(home.stopRowShown());
    EXPECT_EQ(home.rows.at(0).title, "Stop Reading");
    EXPECT_TRUE(home.controller->speak(Readback::Outcome::typed, "こんにちは", home.config));
    // The row shows as soon as speak returns, before the synthesiser has received anything.
    EXPECT_TRUE(home.stopRowShown());
    ASSERT_TRUE(home.heard(1));
    const SpeechSynthesizer::Reading reading = home.synthesizer->readings().at(0);
    EXPECT_EQ(reading.text, "こんにちは");
    EXPECT_EQ(reading.voice, "jpx/ja");
    EXPECT_DOUBLE_EQ(reading.rate, 0.6);
    home.synthesizer->start();
    home.synthesizer->finish();
    // The end of the reading waits in the main queue, and the row is hidden when it is run.
    home.main.runPending();
    EXPECT_FALSE(home.stopRowShown());  // it ended by itself
    EXPECT_TRUE(home.flashes.empty());
}

TEST(ReadbackController, NothingIsReadWhenOffNotTypedOrBlank) {
    ReadbackHome home;
    Config off = home.config;
    off.readback = false;
    EXPECT_FALSE(home.controller->speak(Readback::Outcome::typed, "こんにちは", off));
    EXPECT_FALSE(home.controller->speak(Readback::Outcome::ownWindowFocused, "こんにちは", home.config));
    EXPECT_FALSE(home.controller->speak(Readback::Outcome::copied, "こんにちは", home.config));
    EXPECT_FALSE(home.controller->speak(Readback::Outcome::typed, " \n", home.config));
    Config limited = home.config;
    limited.readbackMaxChars = 3;
    // The text itself is not blank, but its first three characters are, so the check has to come
    // after the cut.
    EXPECT_FALSE(home.controller->speak(Readback::Outcome::typed, "   abc", limited));  // the cut leaves blanks
    // Going past the three-second start check also shows that no late warning comes for a text
    // that was refused.
    home.main.advance(5s);
    home.main.runPending();
    EXPECT_TRUE(home.synthesizer->readings().empty());
    EXPECT_TRUE(home.flashes.empty());
    EXPECT_FALSE(home.stopRowShown());
}

TEST(ReadbackController, ALongTextIsReadUpToTheLimitAndSaysSo) {
    ReadbackHome home;
    home.config.readbackMaxChars = 10;
    EXPECT_TRUE(home.controller->speak(Readback::Outcome::typed, "あいうえおかきくけこさし", home.config));
    ASSERT_TRUE(home.heard(1));
    EXPECT_EQ(home.synthesizer->readings().at(0).text, "あいうえおかきくけこ");
    EXPECT_EQ(home.flashes, Texts{"Read back up to 10 characters"});
    // The log gives the full 12 characters, the message to the user just the limit of 10.
    EXPECT_EQ(home.logLines(), Texts{"[INFO] read-back truncated at readback_max_chars=10 (12 chars)"});
}

TEST(ReadbackController, ASynthesiserThatDoesNotStartIsReportedOnceAfterThreeSeconds) {
    ReadbackHome home;
    EXPECT_TRUE(home.controller->speak(Readback::Outcome::typed, "first", home.config));
    // The synthesiser has the reading, but start is not called, so it counts as not yet speaking.
    ASSERT_TRUE(home.heard(1));
    home.main.advance(2900ms);
    home.main.runPending();
    EXPECT_TRUE(home.flashes.empty());
    // 2.9 s and 0.1 s make exactly the 3.0 s at which the report is due.
    home.main.advance(100ms);
    home.main.runPending();
    EXPECT_EQ(home.flashes, Texts{"The speech synthesiser has not started yet"});
    EXPECT_EQ(home.logLines().back(), "[WARN] read-back has not started speaking after 3.0s — the speech synthesiser has "
                                      "not started yet; the reading goes on and is heard once it starts.");
    EXPECT_TRUE(home.stopRowShown());  // the reading goes on
    // A reading that starts in time is not reported.
    EXPECT_TRUE(home.controller->speak(Readback::Outcome::typed, "second", home.config));
    ASSERT_TRUE(home.heard(2));
    // Started before the three seconds are over, so the check finds it speaking. The count of 1
    // below also shows that the first reading is not reported again.
    home.synthesizer->start();
    home.main.runPending();
    home.main.advance(4s);
    home.main.runPending();
    EXPECT_EQ(home.flashes.size(), 1u);
}

TEST(ReadbackController, ANewReadingReplacesTheOldAndTheStopRowStopsIt) {
    ReadbackHome home;
    home.controller->speak(Readback::Outcome::typed, "first", home.config);
    ASSERT_TRUE(home.heard(1));
    home.controller->speak(Readback::Outcome::typed, "second", home.config);
    ASSERT_TRUE(home.heard(2));
    // An end has to be matched to its own reading; taken for the second one's, it would hide the
    // row while that is still being read.
    home.main.runPending();  // the first reading's end, reported late, changes nothing
    EXPECT_TRUE(home.stopRowShown());
    EXPECT_TRUE(home.synthesizer->isSpeaking());
    home.rows.at(0).action();  // Stop Reading
    // The stop works at once, without running the queue.
    EXPECT_FALSE(home.synthesizer->isSpeaking());
    EXPECT_FALSE(home.stopRowShown());
}

TEST(ReadbackSpeaker, AReadingTheSynthesiserCannotStartEndsInsteadOfStayingInProgress) {
    ReadbackHome home;
    home.synthesizer->available = false;
    // speak still returns true, as the failure shows only once the synthesiser is asked to start.
    ASSERT_TRUE(home.controller->speak(Readback::Outcome::typed, "hello", home.config));
    EXPECT_TRUE(home.controller->speaker().speaking());
    // The failed start must be reported as an end, or the speaker would stay busy and the stop row
    // visible for good.
    EXPECT_TRUE(home.main.runUntil([&] { return !home.controller->speaker().speaking(); }, 10s));
}

TEST(ReadbackSpeaker, APreviewReadsTheSampleOfTheVoiceTheSettingsChoose) {
    ReadbackHome home;
    // A preview needs no dictation. With no voice chosen, the spoken language ja selects both the
    // voice and the sample sentence.
    home.controller->speaker().preview(home.config);
    ASSERT_TRUE(home.heard(1));
    EXPECT_EQ(home.synthesizer->readings().back().voice, "jpx/ja");
    EXPECT_EQ(home.synthesizer->readings().back().text, "入力した文章を、この声と速さで読み上げます。");
}

TEST(ReadbackController, AChosenVoiceThatCannotReadTheLanguageIsSkippedWithAWarning) {
    ReadbackHome home;
    // This voice is installed but speaks English, so the reading falls back to the Japanese one.
    home.config.readbackVoice = "gmw/en-US";
    home.controller->speak(Readback::Outcome::typed, "こんにちは", home.config);
    // Waiting before the next speak makes sure that this reading has arrived, since a new one
    // replaces it.
    ASSERT_TRUE(home.heard(1));
    home.config.readbackVoice = "roa/xx";
    home.controller->speak(Readback::Outcome::typed, "こんにちは", home.config);
    ASSERT_TRUE(home.heard(2));
    home.config.spokenLanguage = "de";
    home.config.readbackVoice = "";
    home.controller->speak(Readback::Outcome::typed, "Hallo", home.config);
    ASSERT_TRUE(home.heard(3));
    const auto readings = home.synthesizer->readings();
    EXPECT_EQ(readings[0].voice, "jpx/ja");
    EXPECT_EQ(readings[1].voice, "jpx/ja");
    // An empty voice leaves the choice to the synthesiser, so a language without a voice is still
    // read.
    EXPECT_EQ(readings[2].voice, "");
    // Comparing the whole log shows one warning for each reading, with a different reason each
    // time.
    EXPECT_EQ(home.logLines(),
              (Texts{"[WARN] readback_voice is set to gmw/en-US, which does not speak the output language ja — reading in "
                     "the ja voice instead; the setting is left as it is.",
                     "[WARN] readback_voice is set to roa/xx, which is not installed on this system — reading in the ja "
                     "voice instead. Install its espeak-ng voice and it will be used again; the setting is left as it is.",
                     "[WARN] no speech voice installed for language de — letting the speech synthesiser pick its default voice"}));
}

TEST(ReadbackVoices, TheLaunchLoadsTheListOnce) {
    ReadbackHome home;
    bool loaded = false;
    EXPECT_TRUE(Readback::loadVoicesInBackground(false, home.main, [&] { loaded = true; }));
    // The first load is still running here, and a second call must not start another.
    EXPECT_FALSE(Readback::loadVoicesInBackground(false, home.main));
    // The callback arrives through the main queue, so the queue has to run for loaded to be set.
    ASSERT_TRUE(home.main.runUntil([&] { return loaded; }, 10s));
    EXPECT_FALSE(Readback::loadVoicesInBackground(false, home.main));  // a list is kept
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
