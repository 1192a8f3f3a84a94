/*
 * Checks the last step on a finished dictation, which mends Japanese endings: it leaves off a
 * closing full stop that was not spoken and, after formatting, puts back final particles. Most
 * tests run it with FakeTranscriptRules and compare the calls made, the text and the log lines.
 * The last test leaves out the rules argument and so runs the default rules. An outcome without a
 * transcript passes through before any rule is asked.
 */
#include "tebrin/Dictation/Service/DictationRun.h"

#include "FakeTranscriptRules.h"
#include "tebrin/Settings/Config.h"
#include "tebrin/Settings/SettingsTestDomain.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Strings = std::vector<std::string>;
using DictationRun::Outcome;

// Here replaced is the text as spoken and processed is what post-processing made of it. The
// warning, flash and reason are not empty, so that a lost one can show when whole transcripts are
// compared.
Outcome transcriptOf(const std::string& processed, const std::string& replaced) {
    DictationPostProcess::Result result{processed, "a warning", "a flash", FormatReason{"l", "s", "k"}, std::nullopt};
    return Outcome::transcript({{replaced, TranscriptCompletion::complete(), 1.5}, replaced, result});
}

// Leaves off a closing "。" that the speech did not have.
std::string withoutUnspokenStop(const std::string& text, const std::string& spoken) {
    // "。" takes three bytes in UTF-8, so cutting three bytes removes exactly that character.
    return text.ends_with("。") && !spoken.ends_with("。") ? text.substr(0, text.size() - 3) : text;
}

struct LastLayerCase {
    test::SettingsTestDomain domain;
    test::FakeTranscriptRules rules;
    Config config;
    LastLayerCase() {
        config.spokenLanguage = "ja";
        config.formatBackend = "apple";
        rules.mend = withoutUnspokenStop;
    }
    Outcome apply(const Outcome& outcome, const TranscriptPostProcessPlan& plan) {
        // Drops the log lines of earlier runs, so that what a test reads afterwards comes from
        // this run alone.
        domain.newLines();
        return DictationRun::lastLayer(outcome, plan, config, "the prompt", rules);
    }
};

TEST(LastLayer, LeavesEndingsTranslationsAndOtherLanguagesAlone) {
    LastLayerCase c;
    // The first flag asks for formatting. The second and the last each make the layer treat the
    // text as a translation, as the calls below show.
    const TranscriptPostProcessPlan fast{}, translated{true, true, {}, {}, false}, cutTranslation{false, false, {}, {}, true};
    Outcome cancelled = Outcome::ending(RecognitionRoutingDecision::Ending::cancelled());
    Outcome out = c.apply(cancelled, fast);
    ASSERT_NE(out.ended(), nullptr);
    EXPECT_EQ(out.ended()->ending, RecognitionRoutingDecision::Ending::cancelled());
    EXPECT_TRUE(c.rules.calls.empty());

    const Outcome lone = transcriptOf("はい。", "はい");
    for (const auto* plan : {&translated, &cutTranslation}) {
        c.rules.calls.clear();
        EXPECT_EQ(*c.apply(lone, *plan).transcript(), *lone.transcript());
        // One call only: once the rule says no, neither the mend nor the particle rules are asked.
        EXPECT_EQ(c.rules.calls, Strings{"applies ja translated はい。"});
    }
    c.config.spokenLanguage = "en";
    c.rules.calls.clear();
    EXPECT_EQ(*c.apply(lone, fast).transcript(), *lone.transcript());
    EXPECT_EQ(c.rules.calls, Strings{"applies en はい。"});
    EXPECT_TRUE(c.domain.newLines().empty());
}

TEST(LastLayer, WithoutFormattingALoneWordLosesAnUnspokenFullStop) {
    LastLayerCase c;
    Outcome out = c.apply(transcriptOf("はい。", "はい"), TranscriptPostProcessPlan{});
    ASSERT_NE(out.transcript(), nullptr);
    EXPECT_EQ(out.transcript()->processed.text, "はい");
    // Only the text changes.
    Outcome expected = transcriptOf("はい", "はい");
    EXPECT_EQ(*out.transcript(), *expected.transcript());
    // The log counts characters, not bytes: "はい" is 2 characters but 6 bytes.
    EXPECT_EQ(c.domain.newMessages("INFO"), Strings{"lone word: closing full stop left off (2 chars)"});

    // A spoken full stop stays, nothing is logged, and the same transcript comes back.
    const Outcome spoken = transcriptOf("はい。", "はい。");
    EXPECT_EQ(*c.apply(spoken, TranscriptPostProcessPlan{}).transcript(), *spoken.transcript());
    EXPECT_TRUE(c.domain.newLines().empty());
}

TEST(LastLayer, AfterFormattingParticlesAreComparedWithTheSpeechWithoutFillers) {
    LastLayerCase c;
    const TranscriptPostProcessPlan format{true, false, {}, {}, false};
    c.rules.particlesApply = true;
    c.rules.restore = [](const std::string& text, const std::string&) {
        // Swaps the closing stop for "よね。" and reports one mended sentence: "行きます。" with 5
        // characters becomes "行きますよね。" with 7, the numbers in the log line below.
        return test::FakeTranscriptRules::Restored{text.substr(0, text.size() - 3) + "よね。", 1};
    };
    Outcome out = c.apply(transcriptOf("行きます。", "えーと行きますよね"), format);
    // The order matters: particles are put back first, and the lone-word rule then judges the
    // mended text. Only the particle rule gets the speech without fillers; the lone-word rule gets
    // it whole, with its flag set.
    EXPECT_EQ(c.rules.calls, (Strings{"applies ja 行きます。", "fillers えーと行きますよね", "particles? the prompt ja",
                                      "restore 行きます。 / 行きますよね", "after 行きますよね。 / えーと行きますよね stripped"}));
    EXPECT_EQ(out.transcript()->processed.text, "行きますよね。");
    EXPECT_EQ(c.domain.newMessages("INFO"),
              Strings{"final particle: 1 sentence ending(s) put back as they were said (5 → 7 chars)"});

    // Another backend, or a language other than Japanese, compares with the speech as it was.
    c.config.formatBackend = "openai";
    // With this off, restore is not called at all, and with the other backend the fillers call
    // goes too.
    c.rules.particlesApply = false;
    c.rules.calls.clear();
    c.rules.after = [](const std::string&, const std::string& before, bool) {
        // The true flag says that formatting was set aside, which picks the log message; the same
        // shortening with false, further down, is logged as a plain full stop left off.
        return test::FakeTranscriptRules::AfterFormatting{before, true};
    };
    out = c.apply(transcriptOf("はい。", "はい"), format);
    EXPECT_EQ(c.rules.calls, (Strings{"applies ja はい。", "particles? the prompt ja", "after はい。 / はい"}));
    EXPECT_EQ(out.transcript()->processed.text, "はい");
    EXPECT_EQ(c.domain.newMessages("INFO"),
              Strings{"lone word: formatting set aside — it made a lone word into a sentence; the text before it typed "
                      "without its full stop (3 → 2 chars)"});

    c.rules.after = [](const std::string& text, const std::string&, bool) {
        return test::FakeTranscriptRules::AfterFormatting{text.substr(0, text.size() - 3), false};
    };
    out = c.apply(transcriptOf("承知。", "承知"), format);
    EXPECT_EQ(out.transcript()->processed.text, "承知");
    EXPECT_EQ(c.domain.newMessages("INFO"), Strings{"lone word: closing full stop left off (2 chars)"});
}

TEST(LastLayer, TheProgramsRulesMendJapaneseEndings) {
    test::SettingsTestDomain domain;
    Config config;
    config.spokenLanguage = "ja";
    const TranscriptPostProcessPlan fast{}, format{true, false, {}, {}, false};
    struct Case {
        const TranscriptPostProcessPlan& plan;
        std::string processed, spoken, expected;
    };
    // In order: a lone word loses its unspoken stop; a full sentence keeps it; a sentence that
    // formatting made out of one word goes back to the word; and a particle that formatting
    // dropped, "よ", returns.
    const Case cases[] = {
        {fast, "はい。", "はい", "はい"},
        {fast, "東京です。", "東京です", "東京です。"},
        {format, "東京です。", "東京", "東京"},
        {format, "明日行く。", "明日行くよ。", "明日行くよ。"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DictationRun::lastLayer(transcriptOf(c.processed, c.spoken), c.plan, config, "").transcript()->processed.text,
                  c.expected)
            << c.processed;
    config.spokenLanguage = "en";
    EXPECT_EQ(DictationRun::lastLayer(transcriptOf("はい。", "はい"), fast, config, "").transcript()->processed.text, "はい。");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
