// Voice edit's capture of the selection: the memory of a spot, the marked context, and a selection
// copied with Ctrl+C whose clipboard comes back.
#include "tebrin/Dictation/Formatting/VoiceEditCapture.h"

#include "Platform/KeyEvents.h"
#include "Platform/MainQueue.h"
#include "Platform/fake/FakeClock.h"
#include "Platform/fake/FakeModifierState.h"
#include "Platform/fake/FakePasteboard.h"
#include "Platform/fake/NoAccessibility.h"
#include "tebrin/History/PasteboardWatcher.h"

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using Texts = std::vector<std::string>;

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
        NoAccessibility bus;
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
