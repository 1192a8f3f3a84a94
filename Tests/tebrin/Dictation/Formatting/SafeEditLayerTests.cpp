// The safe-edit layer: only pause marks and left-out fillers of a Japanese formatting laid onto the
// transcript; its edit script checked against GNU diff --minimal; sentence keep and the fallback
// clean-up.
#include "tebrin/Dictation/Common/FormatReason.h"
#include "tebrin/Dictation/Formatting/EditScript.h"
#include "tebrin/Dictation/Formatting/SafeEditLayer.h"
#include "tebrin/Dictation/Formatting/SentenceKeep.h"

#include "../../Settings/DictationTestHome.h"

#include <gtest/gtest.h>

#include <random>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

namespace fs = std::filesystem;

std::optional<std::string> layeredText(const std::string& original, const std::string& formatted, bool extended) {
    auto result = SafeEditLayer::layered(original, formatted, extended);
    if (!result) return std::nullopt;
    return result->text;
}

TEST(SafeEditLayer, TakesPunctuationAndFillersOnly) {
    struct Case {
        std::string original, formatted;
        bool extended;
        std::optional<std::string> layered;
    };
    const std::vector<Case> cases{
        {"えーと今日は雨です", "今日は雨です。", false, "今日は雨です。"},
        {"あの人が来た", "人が来た。", false, "あの人が来た。"},
        {"あの、人が来た", "人が来た。", false, "人が来た。"},
        {"えー！すごい", "！すごい", false, std::nullopt},
        {"えー！すごい", "！すごい", true, "！すごい"},
        {"1000円です", "1、000円です", false, std::nullopt},
        {"きょうはあめです", "今日は雨です。", false, "きょうはあめです。"},
        {"東京ええ大阪", "東京大阪", false, std::nullopt},
        {"東京ええ大阪", "東京大阪", true, "東京大阪"},
        {"今日は", "、今日は", false, std::nullopt},
        {"はい、、そうです", "はい、、そうです。", false, "はい、そうです。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.original + " / " + c.formatted + (c.extended ? " extended" : ""));
        EXPECT_EQ(layeredText(c.original, c.formatted, c.extended), c.layered);
    }
    auto counted = SafeEditLayer::layered("えーと今日は雨です", "今日は雨です。", false);
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->punctuationEdits, 1);
    EXPECT_EQ(counted->fillerEdits, 1);
}

TEST(SafeEditLayer, EntryPointsLogWhyAndKeepTheTranscriptWhenRefused) {
    test::DictationTestHome home;
    EXPECT_EQ(SafeEditLayer::accepted("Hello there.", "Hello, there.", false, true, "en-US", true), "Hello there.");
    EXPECT_EQ(SafeEditLayer::accepted("えーと今日は雨です", "今日は雨です。", false, true, "ja", true), "今日は雨です。");
    const FormatReason answered{"answered", "answered", "dictation.driftGuard.formatAnswered"};
    EXPECT_EQ(SafeEditLayer::taken("今日は雨です", "今日は雨です。", answered, false, true, "ja", false, nullptr,
                                   "formatting discarded"),
              "今日は雨です");
    auto refuse = [](const std::string&, const std::string&) -> std::optional<FormatReason> {
        return FormatReason{"no", "no", "dictation.driftGuard.polarityReversed"};
    };
    EXPECT_EQ(SafeEditLayer::accepted("今日は雨です", "今日は雨です。", false, true, "ja", false, refuse), "今日は雨です");
    EXPECT_EQ(home.logLines(),
              (std::vector<std::string>{
                  "[INFO] formatting accepted, safe edits only → nothing layered (not Japanese) [12 chars]",
                  "[INFO] formatting accepted, safe edits only → layered 1 punctuation / 1 filler edits [9 chars]",
                  "[INFO] formatting discarded → nothing layered (a reply) [6 chars]",
                  "[INFO] formatting accepted, safe edits only → layering refused (polarityReversed) [6 chars]"}));
}

// The length of a shortest edit script as GNU diff --minimal counts it, one character a line.
size_t diffMinimal(const fs::path& dir, const std::vector<int>& a, const std::vector<int>& b) {
    auto write = [](const fs::path& file, const std::vector<int>& items) {
        std::string text;
        for (int item : items) text += std::to_string(item) + "\n";
        test::writeFile(file, text);
    };
    write(dir / "a", a);
    write(dir / "b", b);
    auto run = test::runProgram({"/usr/bin/diff", "--minimal", (dir / "a").string(), (dir / "b").string()});
    size_t lines = 0;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) lines += line.starts_with("< ") || line.starts_with("> ");
    return lines;
}

TEST(EditScript, IsAsShortAsDiffMinimalFinds) {
    test::TempDir dir;
    std::mt19937 random(46);
    for (int round = 0; round < 60; ++round) {
        const int alphabet = round % 3 == 0 ? 3 : round % 3 == 1 ? 8 : 40;
        std::uniform_int_distribution<int> symbol(0, alphabet - 1), length(0, round < 30 ? 12 : 300);
        std::vector<int> a(size_t(length(random))), b;
        for (int& x : a) x = symbol(random);
        b = a;  // an edited copy, so that both share most of their content
        for (int edits = length(random) / 4 + 1; edits > 0 && !b.empty(); --edits) {
            const size_t at = size_t(random()) % b.size();
            if (random() % 2) b.erase(b.begin() + long(at));
            else b.insert(b.begin() + long(at), symbol(random));
        }
        if (round % 5 == 4) std::shuffle(b.begin(), b.end(), random);
        const EditScript::Script script = EditScript::shortest(a, b);
        size_t removed = 0, inserted = 0;
        for (bool r : script.removed) removed += r;
        for (bool i : script.inserted) inserted += i;
        ASSERT_EQ(removed + inserted, diffMinimal(dir.path(), a, b)) << "round " << round;
        // What is kept of each side is the same sequence.
        std::vector<int> keptA, keptB;
        for (size_t i = 0; i < a.size(); ++i)
            if (!script.removed[i]) keptA.push_back(a[i]);
        for (size_t j = 0; j < b.size(); ++j)
            if (!script.inserted[j]) keptB.push_back(b[j]);
        ASSERT_EQ(keptA, keptB) << "round " << round;
    }
}

TEST(SentenceKeep, KeepsThePassingSentences) {
    test::DictationTestHome home;
    const FormatReason whole{"w", "w", "dictation.driftGuard.polarityReversed"};
    const SentenceKeep::Outcome kept = SentenceKeep::attempt(
        "今日は資料を全部送ります。明日の会議は三時からです", "今日は、資料を全部送ります。明日の会議はありません。", whole,
        false, true, "ja");
    ASSERT_TRUE(std::holds_alternative<SentenceKeep::Kept>(kept));
    const auto& k = std::get<SentenceKeep::Kept>(kept);
    EXPECT_EQ(k.text, "今日は、資料を全部送ります。明日の会議は三時からです");
    EXPECT_EQ(k.pieces, 2);
    EXPECT_EQ(k.reverted, std::vector<std::string>{"polarityReversed"});

    struct Case {
        std::string original, formatted, language, why;
        std::optional<std::string> key = "dictation.driftGuard.polarityReversed";
    };
    const std::vector<Case> cases{
        {"今日は雨です", "今日は雨です。", "en", "not Japanese"},
        {"今日は雨です", "はい。", "ja", "a reply", "dictation.driftGuard.formatAnswered"},
        {"「今日」は雨です。明日は晴れです", "今日は雨です。明日は晴れです。", "ja", "a quotation"},
        {"今日は雨です明日は晴れです", "今日は雨です。明日は晴れです。", "ja", "no shared sentence boundary"},
        {"今日は雨です。明日は晴れです。", "明日は晴れです。今日は雨です。", "ja", "sentences reordered"},
        {"今日は雨です。明日は晴れです", "今日は、雨です。明日は、晴れです。", "ja", "the drift is across sentences"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::optional<FormatReason> reason =
            c.key ? std::optional(FormatReason{"r", "r", *c.key}) : std::nullopt;
        const SentenceKeep::Outcome outcome = SentenceKeep::attempt(c.original, c.formatted, reason, false, true, c.language);
        ASSERT_TRUE(std::holds_alternative<SentenceKeep::Whole>(outcome));
        EXPECT_EQ(std::get<SentenceKeep::Whole>(outcome).why, c.why);
    }
    EXPECT_EQ(FallbackCleanup::cleaned("えーと、今日は。ね", "en"), "えーと、今日は。ね");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
