// Judging and offering the corrections the watch reports: the verdict table, the count in the
// pairs file, the hint on the HUD, declining and registering.
#include "tebrin/Dictation/Dictionary/DictionaryLearning.h"

#include "../../Settings/DictationTestHome.h"
#include "Platform/fake/FakeClock.h"
#include "Platform/fake/FakeFrontmostApplication.h"
#include "Platform/fake/FakeReadings.h"
#include "Platform/fake/NoAccessibility.h"
#include "Platform/fake/ManualMainQueue.h"
#include "tebrin/Dictation/Dictionary/DictionaryStore.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using Texts = std::vector<std::string>;

// Holds a DictionaryLearning with its fakes. The order of the members matters: learning comes last
// because it is built from the members above it, and being last it is also destroyed first.
struct LearningBench {
    test::DictationTestHome home;
    NoAccessibility bus;
    FakeFrontmostApplication frontmost;
    ManualMainQueue main;
    FakeClock clock;
    // Four of the words share the reading コウセイ with 構成, which makes them plausible corrections of
    // it, and 会議 reads differently. A word absent from this table, such as "Ubuntu", has no
    // reading.
    FakeReadings readings{{{"構成", "コウセイ"}, {"校正", "コウセイ"}, {"こうせい", "コウセイ"}, {"会議", "カイギ"},
                           {"公正", "コウセイ"}, {"コウセイ", "コウセイ"}}};
    std::string addWordKey = "ctrl+alt+r";
    double pillWidth = 100;
    std::vector<std::pair<std::string, double>> shown;
    // The callbacks read the bench through this each time they are called. A test can therefore
    // change addWordKey or pillWidth after construction and the next correction sees the new
    // value.
    DictionaryLearning learning{{{bus, frontmost, main, clock, [] { return true; }},
                                 readings,
                                 home.config() / "correction-pairs.json",
                                 [this] { return addWordKey; },
                                 [this](const std::string&) { return pillWidth; },
                                 [this](const std::string& message, double seconds) { shown.emplace_back(message, seconds); },
                                 {},
                                 {}}};

    // Builds a correction from old to now inside the sentence 資料の…を. The replaced text is given
    // separately, so that a case can make it lack the old word.
    CorrectionWatch::Detected detected(const std::string& old, const std::string& now, const std::string& replaced) {
        return {{old, now}, {"資料の" + old + "を", replaced, "ja", 42, std::string("zenity")}};
    }
};

TEST(DictionaryLearning, TheFirstReasonInTheTableDecides) {
    LearningBench bench;
    // Several rows fail more than one check, which fixes the order of the checks. The two-line
    // text has no reading either, yet is reported as not being a dictionary pair. A correction to
    // hiragana alone is refused, while one to katakana alone, コウセイ, is offered.
    const struct {
        const char* old;
        const char* now;
        const char* replaced;
        const char* verdict;
    } cases[] = {
        {"構成", "校正", "資料の構成を", "offer"},
        {"構成", "一行\n二行", "資料の構成を", "not a dictionary pair"},
        {"構成", "コウセイ", "資料の構成を", "offer"},
        {"構成", "Ubuntu", "資料の構成を", "no reading"},
        {"構成", "会議", "資料の構成を", "different reading"},
        {"構成", "こうせい", "資料の", "kana only"},  // before "not from the recognizer"
        {"構成", "校正", "資料の公正を", "not from the recognizer"},
    };
    for (const auto& c : cases) {
        DictionaryLearning::Verdict verdict = bench.learning.judge(bench.detected(c.old, c.now, c.replaced));
        // judge returns either the pair to offer or the reason for not offering it. Both are
        // turned into a word here so that one table can hold them.
        const std::string got = std::holds_alternative<VoiceEditDictionary::Pair>(verdict)
                                    ? "offer"
                                    : DictionaryLearning::logWord(std::get<DictionaryLearning::NoOffer>(verdict));
        EXPECT_EQ(got, c.verdict) << c.old << " -> " << c.now;
    }
    DictionaryDocument dictionary;
    dictionary.entries.push_back({"校正", "こうせい", true});
    ASSERT_FALSE(DictionaryStore::save(dictionary, "ja"));
    // The saved row spells the misreading in hiragana and the correction has it in katakana. The
    // pair still counts as known, so the two scripts are treated as the same reading here.
    EXPECT_EQ(std::get<DictionaryLearning::NoOffer>(bench.learning.judge(bench.detected("コウセイ", "校正", "資料のコウセイを"))),
              DictionaryLearning::NoOffer::alreadyInDictionary);
}

// Follows one correction through all its effects: the message with its duration, the pending
// offer, the pairs file and the log.
TEST(DictionaryLearning, AnOfferIsCountedShownAndLogged) {
    LearningBench bench;
    bench.learning.considerCorrection(bench.detected("構成", "校正", "資料の構成を"));
    ASSERT_EQ(bench.shown.size(), 1u);
    EXPECT_EQ(bench.shown[0], (std::pair<std::string, double>{"構成 → 校正  ·  Super+Alt+R adds it to the dictionary", 6}));
    ASSERT_TRUE(bench.learning.correctionWatchOffer());
    // The order flips on the way. The detected correction is old then new, while the pair is the
    // correct spelling first and the misheard one second, as in a dictionary row.
    EXPECT_EQ(bench.learning.correctionWatchOffer()->pair, (VoiceEditDictionary::Pair{"校正", "構成"}));
    // Flushing comes before the read, so that the file on disk holds the noted pair.
    bench.learning.pairStore().flush();
    const auto pairs = CorrectionPairs::decoded(test::readFile(bench.home.config() / "correction-pairs.json"));
    ASSERT_TRUE(pairs);
    ASSERT_EQ(pairs->records.size(), 1u);
    EXPECT_EQ(pairs->records[0].count, 1);
    // Judging reads the dictionary of the correction's language, which creates the absent ja.tsv
    // and explains the first line. Lengths are in characters, not bytes, and the words themselves
    // stay out of the log.
    EXPECT_EQ(bench.home.logLines(), (Texts{"[INFO] created empty ja.tsv",
                                            "[INFO] correction pairs: noted (1 times, 1 pairs kept)",
                                            "[INFO] correction watch: offered (2 -> 2 characters, zenity)"}));
    // A hint too wide for the pill falls back to the short text.
    bench.pillWidth = 400;
    bench.learning.considerCorrection(bench.detected("構成", "校正", "資料の構成を"));
    // The fake gives the same width, 400, for whatever text it measures, so the short text is
    // shown without having to fit the limit itself.
    EXPECT_EQ(bench.shown.back().first, "構成 → 校正");
}

// With no key to accept it, a message would offer something the user cannot do. The correction is
// still counted, so its record exists although nothing is shown and no offer is pending.
TEST(DictionaryLearning, WithoutAnAddWordKeyThePairIsOnlyCounted) {
    LearningBench bench;
    bench.addWordKey = "fn";  // a gesture key reads as none
    bench.learning.considerCorrection(bench.detected("構成", "校正", "資料の構成を"));
    EXPECT_TRUE(bench.shown.empty());
    EXPECT_FALSE(bench.learning.correctionWatchOffer());
    bench.learning.pairStore().flush();
    EXPECT_EQ(bench.learning.pairStore().pairs().records.size(), 1u);
}

TEST(DictionaryLearning, ADeclinedPairIsNotOfferedAgainAndARegisteredOneLeavesTheFile) {
    LearningBench bench;
    const VoiceEditDictionary::Pair pair{"校正", "構成"};
    // The second argument is the answer: false logs the pair as declined, and true, further down,
    // as registered.
    bench.learning.noteCorrectionAnswer(pair, false, true);
    bench.learning.considerCorrection(bench.detected("構成", "校正", "資料の構成を"));
    EXPECT_TRUE(bench.shown.empty());
    // The pair is noted under two languages so that the registration below has both records to
    // clear. It removes the pair whatever language it was counted for.
    bench.learning.pairStore().note(pair, "ja", 1);
    bench.learning.pairStore().note(pair, "en", 1);
    bench.learning.noteCorrectionAnswer(pair, true, true);
    EXPECT_TRUE(bench.learning.pairStore().pairs().records.empty());
    // The two decline lines are searched for because other lines may stand around them. The
    // registration is the last action, so its line can be checked at the end.
    const Texts lines = bench.home.logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[INFO] correction watch: declined"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[INFO] correction watch: no offer (declined)"), lines.end());
    EXPECT_EQ(lines.back(), "[INFO] correction watch: registered");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
