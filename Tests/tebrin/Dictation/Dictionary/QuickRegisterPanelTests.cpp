// The Quick Register panel on the offscreen platform: the words strip's and the flow view's layout
// numbers, where the panel goes and how tall it grows, and the controller's keys, candidates,
// registration, done row, undo and closing through hooks over a dictionary the test holds.
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterController.h"

#include "Platform/fake/FakeReadings.h"
#include "Support/QtWidgetsTestApplication.h"
#include "tebrin/Desktop/ui/AppWindow.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterFlowView.h"
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterParts.h"
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterPill.h"
#include "tebrin/Dictation/Dictionary/ui/QuickRegisterWordsView.h"
#include "tebrin/Foundations/L10n.h"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cmath>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

using QuickRegister::Segment;
using QuickRegister::Span;

Segment word(const std::string& text) { return {text, {}, true}; }
Segment gap(const std::string& text) { return {text, {}, false}; }

double measured(const std::string& text) {
    return std::ceil(QFontMetricsF(QuickRegisterWordsView::font()).horizontalAdvance(QString::fromStdString(text)));
}

TEST(QuickRegisterViews, WordsLayOutLikeTextAndWrapAtTheStripWidth) {
    auto app = test::makeOffscreenApplication();
    const double w1 = measured("alpha") + 8, space = measured(" ") + 1;
    // A word takes its text plus 8 and one point after it; a run between words its text plus 1.
    auto rects = QuickRegisterWordsView::layout({word("alpha"), gap(" "), word("beta")}, 516);
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0], QRectF(3, 3, w1, 24));
    EXPECT_EQ(rects[1], QRectF(3 + w1 + 1, 3, space, 24));
    EXPECT_EQ(rects[2].x(), 3 + w1 + 1 + space);

    // A word that does not fit starts the next line, 28 lower; one wider than the strip is cut to
    // the strip less 6 and stands at the start of its own line.
    const std::string wide(200, 'm');
    rects = QuickRegisterWordsView::layout({word("alpha"), word(wide), word("x")}, 200);
    EXPECT_EQ(rects[1], QRectF(3, 31, 194, 24));
    EXPECT_EQ(rects[2].topLeft(), QPointF(3, 59));

    // A line feed is measured as a space: the dictation flows on the same line.
    rects = QuickRegisterWordsView::layout({word("one"), gap("\n"), word("two")}, 516);
    EXPECT_EQ(rects[1].width(), space);
    EXPECT_EQ(rects[2].y(), 3);

    QuickRegisterWordsView strip;
    strip.update({}, std::nullopt, std::nullopt, {}, 516);
    EXPECT_EQ(strip.size(), QSize(516, 28));
    strip.update({word("alpha"), gap(" "), word("beta")}, Span{0, 0}, 2, {2}, 516);
    EXPECT_EQ(strip.height(), 30);
    EXPECT_EQ(strip.accessibleName(), "alpha beta");
}

TEST(QuickRegisterViews, FlowViewRowsAndPillSizes) {
    auto app = test::makeOffscreenApplication();
    QuickRegisterFlowView flow;
    EXPECT_EQ(flow.frames(300).second, 0);
    auto fixed = [](int w, int h) {
        auto* pill = new QuickRegisterPill;
        pill->fixedSize = QSize(w, h);
        return pill;
    };
    flow.setViews({fixed(100, 20), fixed(150, 22), fixed(400, 10), fixed(50, 20)});
    const auto [frames, height] = flow.frames(300);
    EXPECT_EQ(frames[0], QRect(0, 0, 100, 20));
    EXPECT_EQ(frames[1], QRect(106, 0, 150, 22));
    EXPECT_EQ(frames[2], QRect(0, 28, 300, 10));  // wider than the row: the whole width, alone
    EXPECT_EQ(frames[3], QRect(0, 44, 50, 20));
    EXPECT_EQ(height, 64);

    QuickRegisterPill pill;
    pill.title = {{"word", QFont(), DynamicColor{}}};
    pill.padding = {10, 2};
    const QSize title = QuickRegisterPill::titleSize(pill.title);
    EXPECT_EQ(pill.sizeHint(), QSize(title.width() + 20, title.height() + 4));
    QuickRegisterKeyCap cap("Tab");
    EXPECT_GE(cap.sizeHint().width(), 18);
}

// A panel over a dictionary the test holds (the test makes the application object first).
struct Desk {
    FakeReadings readings{{{"構成", "コウセイ"}, {"校正", "コウセイ"}}};
    DictionaryDocument document{{"# mine"}, {}};
    bool refuseWrites = false;
    std::vector<std::string> calls;
    std::unique_ptr<QuickRegisterController> panel;

    explicit Desk(std::vector<std::string> texts, QuickRegisterSetup setup = {}) {
        for (size_t i = 0; i < texts.size(); ++i) setup.items.push_back({texts[i], 1000.0 - double(i), std::nullopt, "en"});
        setup.now = 1000;
        panel = std::make_unique<QuickRegisterController>(std::move(setup));
        QuickRegisterHooks& hooks = panel->hooks();
        hooks.readings = &readings;
        hooks.loadDocument = [this](const std::string&) { return document; };
        hooks.saveDocument = [this](const DictionaryDocument& written, const std::string& language) {
            calls.push_back("save " + language);
            if (!refuseWrites) document = written;
            return !refuseWrites;
        };
        hooks.afterWrite = [this](const std::string&, const std::optional<DictionaryEntry>& entry) {
            calls.push_back(entry ? "after " + entry->correct + "\t" + entry->misheard : "after none");
        };
        hooks.onPark = [this](const QuickRegister::Parked& parked) {
            calls.push_back("park " + parked.itemText + " / " + parked.spelling);
        };
        hooks.onFinish = [this](const std::optional<std::string>& message) {
            calls.push_back("finish" + (message ? " " + *message : ""));
        };
        hooks.doneSeconds = INFINITY;
    }
    void show() { panel->show(Rect{0, 0, 1280, 800}); }
    QLineEdit& field() { return *panel->views().field; }
    std::string picked() const { return panel->span() ? QuickRegister::text(*panel->span(), panel->segments()) : ""; }
    void key(int key, bool shift = false) { panel->fieldKey(key, shift); }
    void type(const std::string& text) {
        field().setText(QString::fromStdString(text));
        panel->fieldTextChanged();
    }
};

TEST(QuickRegisterPanel, OpensCentredAboveTheBottomAndGrowsWithItsTopEdgeFixed) {
    auto app = test::makeOffscreenApplication();
    Desk desk({"please fix the colour"});
    desk.show();
    AppPanel& window = *desk.panel->window();
    const Rect frame = ScreenPlacement::frameOf(window);
    EXPECT_EQ(frame.width, 560);
    EXPECT_EQ(frame.x, 640 - 280);
    EXPECT_EQ(frame.y, 96);  // the bottom edge 96 above the visible frame's
    EXPECT_TRUE(AppWindowChrome::isTranslucent(window));
    EXPECT_EQ(desk.panel->views().words->accessibleName(), "please fix the colour");
    EXPECT_EQ(desk.panel->views().words->width(), 516);

    // Growing content keeps the top edge; shrinking it leaves the panel at its tallest.
    desk.panel->pick(Span{0, 0}, std::string("plays"));
    desk.type("a,b");  // not a word: the after line says why
    const Rect grown = ScreenPlacement::frameOf(window);
    EXPECT_EQ(grown.y + grown.height, frame.y + frame.height);
    EXPECT_GE(grown.height, frame.height);
    desk.type("");
    EXPECT_EQ(ScreenPlacement::frameOf(window).height, grown.height);

    // A visible frame lower than the content: as tall as the frame, at its bottom.
    Desk low({"please fix the colour"});
    low.panel->show(Rect{0, 0, 1280, 120});
    EXPECT_EQ(ScreenPlacement::frameOf(*low.panel->window()), (Rect{360, 0, 560, 120}));
}

TEST(QuickRegisterPanel, ALongDictationScrollsInTheStripAtMost146High) {
    auto app = test::makeOffscreenApplication();
    std::string text;
    for (int i = 0; i < 600; ++i) text += "wordy ";
    Desk desk({text});
    desk.show();
    EXPECT_GT(desk.panel->views().words->height(), 146);
    EXPECT_EQ(desk.panel->views().wordsScroll->height(), 146);
    desk.panel->clicked(desk.panel->segments().size() - 1, false);  // the last word comes into view
    const QScrollArea& scroll = *desk.panel->views().wordsScroll;
    EXPECT_GT(scroll.verticalScrollBar()->value(), 0);
}

TEST(QuickRegisterPanel, ArrowsPickShiftGrowsAndTheFieldKeepsArrowsWhileEditing) {
    auto app = test::makeOffscreenApplication();
    Desk desk({"please fix the colour now"});
    desk.show();
    EXPECT_FALSE(desk.panel->span());
    EXPECT_EQ(desk.panel->views().misheardLabel->text().toStdString(),
              L10n::localized("dictation.quickRegister.pickWord"));
    EXPECT_FALSE(desk.panel->views().registerButton->isEnabled());
    desk.key(Qt::Key_Right);
    EXPECT_EQ(desk.picked(), "please");  // the first press picks the word under the cursor
    desk.key(Qt::Key_Right);
    EXPECT_EQ(desk.picked(), "fix");
    desk.key(Qt::Key_Right, true);
    EXPECT_EQ(desk.picked(), "fix the");
    desk.key(Qt::Key_Left);
    EXPECT_EQ(desk.picked(), "fix");
    desk.panel->clicked(6, true);  // Shift-click on "colour" grows the span to it
    EXPECT_EQ(desk.picked(), "fix the colour");

    desk.type("fixed");
    desk.field().setCursorPosition(2);  // editing: the arrows move the caret
    desk.key(Qt::Key_Left);
    EXPECT_EQ(desk.picked(), "fix the colour");
    EXPECT_EQ(desk.field().cursorPosition(), 2);  // the filter left the key to the field
}

TEST(QuickRegisterPanel, TabCyclesTheCandidatesAndReturnRegistersWithUndo) {
    auto app = test::makeOffscreenApplication();
    QuickRegisterSetup setup;
    setup.offered = "校正";
    Desk desk({"資料の構成をお願いします"}, setup);
    desk.show();
    const auto& segments = desk.panel->segments();
    auto target = QuickRegister::span("構成", segments);
    ASSERT_TRUE(target);
    desk.panel->clicked(target->first, false);
    ASSERT_EQ(desk.picked(), "構成");
    ASSERT_FALSE(desk.panel->candidates().empty());
    EXPECT_EQ(desk.panel->candidates()[0].text, "校正");
    EXPECT_EQ(desk.field().text(), "校正");
    EXPECT_EQ(desk.panel->candidateIndex(), 0);
    const int count = int(desk.panel->candidates().size());
    for (int i = 0; i < count; ++i) desk.key(Qt::Key_Tab);
    EXPECT_EQ(desk.panel->candidateIndex(), 0);
    desk.type("まったく別");
    EXPECT_EQ(desk.panel->candidateIndex(), -1);
    desk.key(Qt::Key_Tab);  // from a typed spelling, Tab takes the first candidate
    EXPECT_EQ(desk.panel->candidateIndex(), 0);

    desk.key(Qt::Key_Return);
    EXPECT_TRUE(desk.panel->isDone());
    EXPECT_EQ(desk.document.entries, (std::vector<DictionaryEntry>{{"校正", "構成", true}}));
    EXPECT_TRUE(desk.panel->views().body->isHidden());
    EXPECT_FALSE(desk.panel->views().doneRow->isHidden());
    EXPECT_TRUE(desk.panel->views().doneLabel->text().startsWith("✓ "));

    desk.panel->undoPressed();
    EXPECT_FALSE(desk.panel->isDone());
    EXPECT_TRUE(desk.document.entries.empty());
    EXPECT_EQ(desk.calls, (std::vector<std::string>{"save en", "after 校正\t構成", "save en", "after none"}));
    EXPECT_EQ(desk.panel->views().afterLabel->text().toStdString(), L10n::localized("dictation.quickRegister.undone"));
    EXPECT_EQ(desk.picked(), "構成");
    EXPECT_EQ(desk.field().text(), "校正");

    desk.panel->close();  // after an undo nothing is reported as registered
    EXPECT_EQ(desk.calls.back(), "finish");
}

TEST(QuickRegisterPanel, AFailedWriteKeepsThePanelAndAnUnchangedPairOnlyBeeps) {
    auto app = test::makeOffscreenApplication();
    Desk desk({"please fix the colour"});
    desk.refuseWrites = true;
    desk.show();
    desk.panel->pick(Span{0, 0}, std::string("pleased"));
    desk.panel->registerPicked();
    EXPECT_FALSE(desk.panel->isDone());
    EXPECT_EQ(desk.panel->views().afterLabel->text().toStdString(), L10n::localized("dictation.quickRegister.saveFailed"));

    desk.refuseWrites = false;
    desk.document.entries = {{"pleased", "please", true}};
    desk.panel->pick(Span{0, 0}, std::string("pleased"));
    EXPECT_FALSE(desk.panel->views().registerButton->isEnabled());
    EXPECT_EQ(desk.panel->views().afterLabel->text().toStdString(),
              L10n::localized("dictation.quickRegister.unchanged.rule", {"please", "pleased"}));
    desk.calls.clear();
    desk.panel->registerPicked();
    EXPECT_TRUE(desk.calls.empty());
    EXPECT_FALSE(desk.panel->isDone());
}

TEST(QuickRegisterPanel, LosingTheKeyboardParksItAndEscapeDoesNot) {
    auto app = test::makeOffscreenApplication();
    Desk parked({"please fix the colour"});
    parked.show();
    parked.panel->pick(Span{2, 2}, std::string("fixes"));
    parked.panel->window()->onResignKey();
    EXPECT_EQ(parked.calls, (std::vector<std::string>{"park please fix the colour / fixes", "finish"}));
    parked.panel->close();  // a second close reports nothing
    EXPECT_EQ(parked.calls.size(), 2u);

    Desk escaped({"please fix the colour"});
    escaped.show();
    escaped.panel->pick(Span{2, 2}, std::string("fixes"));
    ASSERT_TRUE(escaped.panel->window()->onEscape());
    EXPECT_EQ(escaped.calls, (std::vector<std::string>{"finish"}));
}

TEST(QuickRegisterPanel, StepsThroughOlderAndNewerDictations) {
    auto app = test::makeOffscreenApplication();
    Desk desk({"newest words", "older words"});
    desk.show();
    EXPECT_FALSE(desk.panel->views().newerButton->isEnabled());
    EXPECT_TRUE(desk.panel->views().olderButton->isEnabled());
    desk.key(Qt::Key_Up);
    EXPECT_EQ(desk.panel->itemIndex(), 1u);
    EXPECT_EQ(desk.panel->views().words->accessibleName(), "older words");
    desk.key(Qt::Key_Up);  // nothing older
    EXPECT_EQ(desk.panel->itemIndex(), 1u);
    desk.key(Qt::Key_Down);
    EXPECT_EQ(desk.panel->itemIndex(), 0u);
}

TEST(QuickRegisterPanel, SourceLineSaysHowOldTheDictationIs) {
    auto app = test::makeOffscreenApplication();
    EXPECT_EQ(QuickRegisterController::sourceText(1000, 1059), L10n::localized("dictation.quickRegister.source.justNow"));
    EXPECT_EQ(QuickRegisterController::relative(1000, 1000 + 300), "5 minutes ago");
    EXPECT_EQ(QuickRegisterController::relative(1000, 1000 + 2 * 3600 + 5), "2 hours ago");
    EXPECT_EQ(QuickRegisterController::relative(0, 3 * 86400), "3 days ago");
    EXPECT_EQ(QuickRegisterController::sourceText(1000, 1300),
              L10n::localized("dictation.quickRegister.source", {"5 minutes ago"}));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
