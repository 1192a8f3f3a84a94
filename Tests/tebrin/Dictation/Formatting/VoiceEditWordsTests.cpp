// The word rules of voice edit: shortened readings, the edges of a selection, the dictionary's own
// answer, the words the model must keep spelled, how a pair stands in the dictionary, the words
// voice edits produced, the memory of a spot and the marked context.
#include "tebrin/Dictation/Formatting/VoiceEditCapture.h"
#include "tebrin/Dictation/Formatting/VoiceEditDictionary.h"
#include "tebrin/Dictation/Formatting/VoiceEditWords.h"

#include "Platform/KeyEvents.h"
#include "Platform/MainQueue.h"
#include "Platform/fake/FakeClock.h"
#include "Platform/fake/FakeModifierState.h"
#include "Platform/fake/FakePasteboard.h"
#include "Platform/fake/FakeReadings.h"
#include "tebrin/History/PasteboardWatcher.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using VoiceEdit::DictionaryAnswer;
using Texts = std::vector<std::string>;

TEST(VoiceEditWords, ShortenedReadings) {
    FakeReadings readings({{"回収", "カイシュウ"}, {"約定", "ヤクジョウ"}, {"収", "シュウ"}});
    EXPECT_TRUE(VoiceEdit::isShortenedReading("しゅう", "回収", readings));
    EXPECT_TRUE(VoiceEdit::isShortenedReading("シュウ", "回収", readings)) << "katakana heard as hiragana";
    EXPECT_TRUE(VoiceEdit::isShortenedReading("じょう", "約定", readings));
    EXPECT_FALSE(VoiceEdit::isShortenedReading("かいしゅう", "回収", readings)) << "not shorter by two";
    EXPECT_FALSE(VoiceEdit::isShortenedReading("しゅう", "収", readings)) << "a one-character word";
    EXPECT_FALSE(VoiceEdit::isShortenedReading("いしゅう", "回収", readings)) << "four of five is not much shorter";
    EXPECT_FALSE(VoiceEdit::isShortenedReading("しゅう", "改修案", readings)) << "no reading";
}

TEST(VoiceEditWords, EdgesKeepThePunctuationAroundTheWord) {
    EXPECT_EQ(VoiceEdit::edges("「回収」。"), (VoiceEdit::Edges{"「", "回収", "」。"}));
    EXPECT_EQ(VoiceEdit::edges(" GPT-5 "), (VoiceEdit::Edges{" ", "GPT-5", " "}));
    EXPECT_EQ(VoiceEdit::edges("。、 "), (VoiceEdit::Edges{"。、 ", "", ""}));
    EXPECT_EQ(VoiceEdit::key(" カイシュウ。 ABC"), "かいしゅうabc");
}

TEST(VoiceEditWords, TheDictionaryAnswersWithoutAModel) {
    const std::vector<DictionaryEntry> rows{{"改修", "かいしゅう", true}, {"Slack", "", true}, {"没", "ぼつ", false}};
    struct Case {
        const char *instruction, *selection;
        Texts rejected;
        std::optional<DictionaryAnswer> answer;
    } cases[] = {
        {"かいしゅう", "カイシュウ", {}, DictionaryAnswer{DictionaryAnswer::Kind::knownMisreading, "改修"}},
        {"かいしゅう", "「かいしゅう」。", {}, DictionaryAnswer{DictionaryAnswer::Kind::knownMisreading, "「改修」。"}},
        {"かいしゅう", "かいしゅう", {"改修"}, std::nullopt},
        {"かいしゅうしてくださいね", "かいしゅう", {}, DictionaryAnswer{DictionaryAnswer::Kind::knownMisreading, "改修"}},
        {"かいしゅうしてくださいねえ", "かいしゅう", {}, std::nullopt},  // 13 characters
        {"すらっく", "スラック", {}, std::nullopt},
        {"slack", "スラック", {}, DictionaryAnswer{DictionaryAnswer::Kind::spelledWord, "Slack"}},
        {"Teams", "チームズ", {}, DictionaryAnswer{DictionaryAnswer::Kind::spelledWord, "Teams"}},
        {"Teams", "Zoom!", {}, std::nullopt},   // no Japanese script in the selection
        {"ぼつ", "ぼつ", {}, std::nullopt},      // a disabled row
        {"かいしゅう", "一二三四五六七八九十一二三四五六七八九十一", {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoiceEdit::dictionaryAnswer(c.instruction, c.selection, rows, c.rejected), c.answer)
            << c.instruction << " over " << c.selection;
}

TEST(VoiceEditWords, LiteralWordsOfTheInstruction) {
    const std::vector<DictionaryEntry> rows{{"OpenAI", "", true}, {"AI", "", true}, {"改修", "かいしゅう", true}};
    EXPECT_EQ(VoiceEdit::literalWords("GPTで書いて", {}), Texts{"GPT"});
    EXPECT_EQ(VoiceEdit::literalWords("write GPT", {}), Texts{});
    EXPECT_EQ(VoiceEdit::literalWords("OpenAIの改修", rows), (Texts{"OpenAI", "改修"}));
    EXPECT_EQ(VoiceEdit::literalWords("aiとAIの話", {{"ai", "", true}}), Texts{}) << "equal keys, different texts";
}

TEST(VoiceEditDictionary, StandingApplyingAndCautions) {
    using namespace VoiceEditDictionary;
    const std::vector<DictionaryEntry> rule{{"改修", "かいしゅう", true}};
    EXPECT_EQ(standing({"改修", "カイシュウ"}, rule), Standing(Rule{0}));
    EXPECT_EQ(standing({"回収", "かいしゅう"}, rule), Standing(MisheardTaken{0, "改修"}));
    EXPECT_EQ(standing({"改修", "改正"}, rule), Standing(Hint{0}));
    EXPECT_EQ(standing({"校正", "構成"}, rule), Standing(New{}));

    const std::vector<DictionaryEntry> three{DictionaryEntry{"a", "", true}, DictionaryEntry{"b", "", true},
                                             DictionaryEntry{"c", "", true}};
    EXPECT_EQ(VoiceEditDictionary::apply(Update{5, {"x", "", true}}, three), std::make_pair(three, int64_t(-1)));
    EXPECT_EQ(VoiceEditDictionary::apply(Update{1, {"x", "y", true}}, three).first[1], (DictionaryEntry{"x", "y", true}));
    EXPECT_EQ(VoiceEditDictionary::apply(Add{{"d", "", true}}, three).second, 3);
    EXPECT_EQ(VoiceEditDictionary::apply(Existing{2}, three), std::make_pair(three, int64_t(2)));

    Produced produced;
    for (int i = 0; i < 51; ++i) produced.note("語" + std::to_string(i), 1000 + i);
    EXPECT_EQ(produced.words.size(), 50u);
    EXPECT_FALSE(produced.contains("語0", 1060));
    EXPECT_TRUE(produced.contains("語50", 1060));
    produced.note("カイシュウ", 2000);
    EXPECT_TRUE(produced.contains("かいしゅう", 5600));
    EXPECT_FALSE(produced.contains("かいしゅう", 5601));

    EXPECT_EQ(caution("まつ", {}, 0), Caution::shortHiragana);
    EXPECT_EQ(caution("まつりだ", {}, 0), Caution::shortHiragana);
    EXPECT_EQ(caution("まつりだよ", {}, 0), std::nullopt);
    EXPECT_EQ(caution("Wi-Fi", {}, 0), Caution::latinLetters);
    Produced typed;
    typed.note("まつ", 0);
    EXPECT_EQ(caution("まつ", typed, 600), Caution::madeByVoiceEdit);
}

TEST(VoiceEditCapture, TheMemoryOfASpot) {
    VoiceEdit::Retry retry;
    EXPECT_FALSE(retry.continues("回収", 0));
    retry.record("回収", "改修", 100);
    EXPECT_TRUE(retry.continues("改修", 150));
    EXPECT_TRUE(retry.continues("「改修」", 150)) << "punctuation does not count";
    EXPECT_TRUE(retry.continues("改修案を", 150));
    EXPECT_FALSE(retry.continues("改修案をね", 150));
    EXPECT_FALSE(retry.continues("改修", 221)) << "121 seconds later";
    retry.record("改修", "会衆", 150);
    EXPECT_EQ(retry.tried, (Texts{"回収", "改修"}));
    EXPECT_EQ(retry.lastAnswer, "会衆");
    retry.record("会衆", "一二三四五六七八九十一二三四五六七八九十一", 160);
    EXPECT_EQ(retry.lastAnswer, std::nullopt);
    EXPECT_TRUE(retry.tried.empty());
    retry.record("改修", "会衆", 300);
    retry.record("改正", "会衆", 310);  // another spot
    EXPECT_EQ(retry.tried, Texts{"改正"});
}

TEST(VoiceEditCapture, TheMarkedContext) {
    EXPECT_EQ(VoiceEdit::markedContext("資料のかいしゅうを頼む", "かいしゅう", AccessibleRange{3, 5}), "資料の⟦かいしゅう⟧を頼む");
    // No range, or one past the end: the first occurrence.
    EXPECT_EQ(VoiceEdit::markedContext("ab回収cd回収", "回収", std::nullopt), "ab⟦回収⟧cd回収");
    EXPECT_EQ(VoiceEdit::markedContext("ab回収cd回収", "回収", AccessibleRange{9, 2}), "ab⟦回収⟧cd回収");
    // UTF-16 units: an emoji before the selection takes two.
    EXPECT_EQ(VoiceEdit::markedContext("😀回収を", "回収", AccessibleRange{2, 2}), "😀⟦回収⟧を");
    EXPECT_EQ(VoiceEdit::markedContext("abc", "x", std::nullopt), std::nullopt);
    EXPECT_EQ(VoiceEdit::markedContext("abc", "b", AccessibleRange{1, 0}), std::nullopt);
    // 300 characters each side.
    const std::string before(400, 'a'), after(400, 'b');
    EXPECT_EQ(VoiceEdit::markedContext(before + "X" + after, "X", AccessibleRange{400, 1}),
              std::string(300, 'a') + "⟦X⟧" + std::string(300, 'b'));
}


// The window in front as Ctrl+C reaches it: it copies its selection, if any.
struct CopyingWindow final : KeyEvents {
    FakePasteboard& pasteboard;
    std::optional<std::string> selection;
    std::vector<std::string>& events;
    CopyingWindow(FakePasteboard& board, std::optional<std::string> selected, std::vector<std::string>& seen)
        : pasteboard(board), selection(std::move(selected)), events(seen) {}
    bool available() override { return true; }
    bool post(const std::vector<KeyStroke>&) override {
        events.push_back("ctrl+c");
        if (selection) pasteboard.write({PasteboardItem{{{pasteboard_type::utf8PlainText, *selection}}}});
        return true;
    }
};
// The main thread is the test's: work runs at once.
struct InlineMainQueue final : MainQueue {
    void post(std::function<void()> work) override { work(); }
    bool postAndWait(std::function<void()> work, std::chrono::milliseconds) override {
        work();
        return true;
    }
    void postAfter(std::chrono::milliseconds, std::function<void()> work) override { work(); }
};
struct NoBus final : Accessibility {
    bool available() override { return false; }
    std::optional<AccessibleFocus> focusedElement(std::optional<int>, double, int&) override { return std::nullopt; }
    AccessibleText readText(const AccessibleFocus&) override { return {}; }
    std::optional<AccessibleRange> selectedRange(const AccessibleFocus&) override { return std::nullopt; }
    std::optional<std::string> textInRange(const AccessibleFocus&, AccessibleRange) override { return std::nullopt; }
    std::optional<Rect> boundsForRange(const AccessibleFocus&, AccessibleRange) override { return std::nullopt; }
    int readApplicationRoles(int, double) override { return accessibility_error::notAvailable; }
};

TEST(VoiceEditCapture, ASelectionCopiedWithCtrlCIsOursAndTheClipboardComesBack) {
    for (const std::optional<std::string>& selection : {std::optional<std::string>("回収"), std::optional<std::string>()}) {
        FakePasteboard pasteboard;
        pasteboard.write({PasteboardItem{{{pasteboard_type::utf8PlainText, "what the user copied"}}}});
        std::vector<std::string> events;
        PasteboardWatcher::setOnOwnWrite([&](const std::string&, int64_t count, PasteboardWatcher::OwnWrite kind) {
            events.push_back(std::to_string(count) + (kind == PasteboardWatcher::OwnWrite::restore ? " restore" : " other"));
        });
        CopyingWindow window(pasteboard, selection, events);
        InlineMainQueue main;
        FakeModifierState keyboard;
        FakeClock clock;
        NoBus bus;
        VoiceEdit::Desk desk{bus, pasteboard, window, main, keyboard, clock, [&](double seconds) { clock.advance(seconds); }};
        const double started = clock.uptime();
        const std::optional<VoiceEdit::Captured> captured = VoiceEdit::captureSelection(desk, 42);
        PasteboardWatcher::setOnOwnWrite(nullptr);
        EXPECT_EQ(pasteboard.string(), "what the user copied");
        if (selection) {
            EXPECT_EQ(captured, (VoiceEdit::Captured{"回収", false}));
            // The copy (change 2) is announced as ours before Ctrl+C; putting the clipboard back is ours too.
            EXPECT_EQ(events, (std::vector<std::string>{"2 restore", "ctrl+c", "3 restore"}));
        } else {
            EXPECT_EQ(captured, std::nullopt);
            EXPECT_GE(clock.uptime() - started, 0.5) << "half a second for the copy";
            EXPECT_EQ(pasteboard.changeCount(), 1) << "an unchanged clipboard is not written";
        }
    }
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
