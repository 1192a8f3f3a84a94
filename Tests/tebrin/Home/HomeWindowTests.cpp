// The home window's parts: the voice-key faces and cap sizes, key chips in a sentence, the band's
// suggestion text, and the quick-register decision behind Add and the undo that
// takes back only its row.
#include "tebrin/Dictation/Dictionary/CorrectionPairs.h"
#include "tebrin/Dictation/Dictionary/QuickRegister.h"
#include "tebrin/Home/HomeVoiceKey.h"
#include "tebrin/Home/ui/HomeKeyFrameView.h"
#include "tebrin/Home/ui/HomeKit.h"
#include "tebrin/Home/ui/HomeWindowController.h"
#include "tebrin/Input/HotkeyManager.h"
#include "tebrin/Settings/Config.h"

#include "../Settings/DictationTestHome.h"
#include "Support/QtWidgetsTestApplication.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

#include <algorithm>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {
using Face = HomeVoiceKey::Face;
using Gesture = HomeVoiceKey::Gesture;

// One config is edited step by step, so each check rests on the assignments above it. The hold key
// comes first: while it is "fn", the hands-free "option" plays no part in the result.
TEST(HomeVoiceKey, FacesNameThisKeyboardsKeysInAFixedOrder) {
    Config config;
    config.voiceKeyHold = "fn";
    config.voiceKeyHandsfree = "option";
    HomeVoiceKey fn = HomeVoiceKey::make(config);
    EXPECT_EQ(fn.faces, std::vector<Face>{HomeVoiceKey::Fn{}});
    EXPECT_EQ(fn.label, Config::singleKeyGlyph("fn"));
    EXPECT_EQ(fn.gesture, Gesture::hold);

    // "none" for the hold key makes the hands-free key take over. A lone modifier there gives a
    // double press, while a combination such as "ctrl+space" gives a single press.
    config.voiceKeyHold = "none";
    HomeVoiceKey alt = HomeVoiceKey::make(config);
    EXPECT_EQ(alt.faces, (std::vector<Face>{HomeVoiceKey::Modifier{"", "alt"}}));
    EXPECT_EQ(alt.gesture, Gesture::doublePress);

    config.voiceKeyHandsfree = "ctrl+space";
    HomeVoiceKey chord = HomeVoiceKey::make(config);
    ASSERT_EQ(chord.faces.size(), 2u);
    EXPECT_EQ(chord.faces[0], Face(HomeVoiceKey::Modifier{"", "super"}));  // the stored control modifier is Super here
    EXPECT_EQ(HomeVoiceKey::make("cmd+space", Gesture::press).faces[0], Face(HomeVoiceKey::Modifier{"", "ctrl"}));
    EXPECT_EQ(chord.gesture, Gesture::press);

    // Faces come out in one order whatever order the setting was stored in, so both spellings must
    // compare equal.
    EXPECT_EQ(HomeVoiceKey::make("cmd+shift+k", Gesture::press).faces, HomeVoiceKey::make("shift+cmd+k", Gesture::press).faces);
    // Three modifiers and the letter make four faces: no modifier is merged or dropped.
    EXPECT_EQ(HomeVoiceKey::make("ctrl+alt+shift+k", {}).faces.size(), 4u);
    // A name that cannot be read gives the whole default value, not a partial key: "hyper+k" must
    // not come out as a plain K.
    EXPECT_EQ(HomeVoiceKey::make("hyper+k", Gesture::press), HomeVoiceKey{});
    EXPECT_EQ(HomeVoiceKey::make("fn_shift_left", Gesture::hold), HomeVoiceKey{});
    // The hold key is still "none" from above, so now neither key is set and the result is the
    // empty value.
    config.voiceKeyHandsfree = "none";
    EXPECT_EQ(HomeVoiceKey::make(config), HomeVoiceKey{});
}

// The area is 180 wide and 112 high. One cap takes the full height; with more caps the side
// shrinks so that the row still fits: four of 40 use 160, five of 31 use 155, and the rest is left
// as space.
TEST(HomeKeyFrameView, CapSidesRadiiAndShrinkSteps) {
    const QRectF area(0, 0, 180, 112);
    const struct {
        size_t n;
        double side;
    } sides[] = {{1, 112}, {2, 56}, {3, 56}, {4, 40}, {5, 31}};
    for (const auto& c : sides) {
        const auto frames = HomeKeyFrameView::capFrames(c.n, area);
        ASSERT_EQ(frames.size(), c.n);
        EXPECT_EQ(frames[0].width(), c.side) << c.n;
        // The area starts at x = 0, so the left margin equals the right one exactly when the first
        // cap's left edge and the last cap's right edge add up to the width.
        EXPECT_NEAR(frames.front().left() + frames.back().right(), 180, 1e-9) << "centred, " << c.n;
    }
    // The radius follows the side at 9/56 but stays from 6 to 13: 112 would give 18 and is cut to
    // 13, 40 gives about 6.43, and 31 would give about 4.98 and is raised to 6.
    EXPECT_EQ(HomeKeyFrameView::capRadius(112), 13);
    EXPECT_NEAR(HomeKeyFrameView::capRadius(40), 40 * 9.0 / 56, 1e-9);
    EXPECT_EQ(HomeKeyFrameView::capRadius(31), 6);
    // Stands in for measuring text: the width is ten times the font size, so the expected sizes do
    // not depend on an installed font.
    auto wide = [](double size) { return size * 10; };
    EXPECT_EQ(HomeKeyFrameView::fittedSize(12, 80, wide), 8);    // 12, 11.5 ... 8: 80 fits
    EXPECT_EQ(HomeKeyFrameView::fittedSize(12, 10, wide), 6.5);  // never 6 or less
    // A starting size already below the floor, here about 4.98, is returned as it is: neither
    // raised to 6.5 nor shrunk further, although its width of 49.8 is far over 1.
    EXPECT_EQ(HomeKeyFrameView::fittedSize(31 * 9.0 / 56, 1, wide), 31 * 9.0 / 56);
}

TEST(HomeInlineKey, SentenceHasAChipWithThinSpacesForEachMark) {
    using Piece = HomeInlineKey::Piece;
    const QString thin(QChar(0x2009));
    EXPECT_EQ(HomeInlineKey::sentence("Hold %@ and speak.", "Right Ctrl"),
              (std::vector<Piece>{{false, "Hold "}, {false, thin}, {true, "Right Ctrl"}, {false, thin}, {false, " and speak."}}));
    // The text before and after the mark stays as a piece even when it is empty, so one mark gives
    // five pieces wherever it stands.
    EXPECT_EQ(HomeInlineKey::sentence("%@", "K"),
              (std::vector<Piece>{{false, ""}, {false, thin}, {true, "K"}, {false, thin}, {false, ""}}));
    EXPECT_EQ(HomeInlineKey::sentence("no key", "K"), (std::vector<Piece>{{false, "no key"}}));
}

// A fact too long for one line at the tile's width takes a second line, whole, and the tile grows
// by that line, never by more.
TEST(HomeTile, ALongFactWrapsIntoASecondLineAndTheTileGrowsByIt) {
    // Qt needs an application object before the first widget is made, and it has to outlive the
    // tile, so it is declared first.
    auto app = test::makeOffscreenApplication();
    HomeTile tile(nullptr);
    const QString fact = "Everything you copy, searchable";
    tile.show(QString("Ctrl+Shift+V"), "History", "Ten today", std::nullopt);
    const QFontMetrics metrics(tile.factLabel().font());
    // The width is derived from the label's own font, so the long fact overflows one line
    // whichever font the machine supplies.
    const int width = int(metrics.horizontalAdvance(fact) * 0.7) + 28;  // room for about two thirds of it
    EXPECT_EQ(tile.heightFor(width), HomeTile::tileHeight);
    tile.show(QString("Ctrl+Shift+V"), "History", fact, std::nullopt);
    const int grown = tile.heightFor(width);
    EXPECT_EQ(grown, HomeTile::tileHeight + metrics.lineSpacing());
    // heightFor only computes; the labels have to be laid out at the grown size before their
    // geometry can be compared.
    tile.setGeometry(0, 0, width, grown);
    EXPECT_EQ(tile.factLabel().text(), fact);
    // The height of 1000 is only a generous bound: word wrapping at the label's real width decides
    // how tall the returned rectangle is.
    const QRect needed = metrics.boundingRect(QRect(0, 0, tile.factLabel().width(), 1000), Qt::TextWordWrap, fact);
    EXPECT_GE(tile.factLabel().height(), needed.height());
    EXPECT_LE(tile.factLabel().geometry().bottom(), grown);
    EXPECT_LT(tile.nameLabel().geometry().bottom(), tile.factLabel().geometry().top() + 4);

    // A fact for three lines keeps the tile at two.
    tile.show(QString("Ctrl+Shift+V"), "History", fact + " " + fact + " " + fact, std::nullopt);
    EXPECT_EQ(tile.heightFor(width), grown);
}

// The tags in the first word must come through as literal text, and a percent sign, a doubled one
// and a third mark must stay untouched, so this is not ordinary printf formatting.
TEST(HomeBand, SuggestionTextFillsOnlyTheTwoNumberedMarksAsText) {
    CorrectionPairs::Record record{"<b>構成</b>", "校正", "ja", 3, 0, 0, {}};
    const auto band = HomeWindowController::suggestionMessage("%1$@ → %2$@ (100% 50%% %3$@)", record);
    EXPECT_EQ(band.message, "<b>構成</b> → 校正 (100% 50%% %3$@)");
    // The range is an offset and a length in bytes, as substr takes them: 18 bytes stand before
    // the second word, which itself takes 6.
    ASSERT_TRUE(band.boldRange);
    EXPECT_EQ(band.message.substr(band.boldRange->first, band.boldRange->second), "校正");
}

TEST(HomeWindowController, GuideTriggerKeysAndSavedMinutes) {
    using Step = HomeWindowController::Step;
    EXPECT_EQ(HomeWindowController::guide(std::nullopt)[0], (Step{false, "home.first.noKey.choose"}));
    EXPECT_EQ(HomeWindowController::guide(Gesture::doublePress)[2], (Step{true, "home.first.press.finish"}));
    // Seconds are rounded to the nearest minute with halves going up: 29 gives 0, 30 gives 1, and
    // 150, which is 2.5 minutes, gives 3.
    EXPECT_EQ(HomeWindowController::savedMinutes(29), 0);
    EXPECT_EQ(HomeWindowController::savedMinutes(30), 1);
    EXPECT_EQ(HomeWindowController::savedMinutes(150), 3);
    for (const char* none : {"none", "fn", "option", "fn_shift_left"})
        EXPECT_EQ(HomeWindowController::triggerKeyText(none), std::nullopt) << none;
    EXPECT_EQ(HomeWindowController::triggerKeyText("ctrl+alt+r"), HotkeyManager::displayString("ctrl+alt+r"));
}

TEST(QuickRegister, RegistrationDecidesRuleHintOrRefusal) {
    using VoiceEditDictionary::Caution;
    namespace QR = QuickRegister;
    // Each row holds the correct word, then the misheard one. An empty misheard word makes the row
    // a mere hint, as with the second row.
    const std::vector<DictionaryEntry> entries{{"校正", "構成", true}, {"改修", "", true}, {"ほか", "改正", true}};
    // std::get throws when the result holds the other alternative, so a wrong kind of answer fails
    // the test as well.
    auto refusal = [&](const char* m, const char* c) { return std::get<QR::Refusal>(QR::registration(m, c, entries, {}, false)); };
    EXPECT_EQ(refusal("構成", "  "), QR::Refusal::incomplete);
    // Hiragana and katakana spellings of one reading count as the same word, so there is nothing
    // to correct.
    EXPECT_EQ(refusal("かいしゅう", "カイシュウ"), QR::Refusal::same);
    EXPECT_EQ(refusal("構成", "一二三四五六七八九十一二三四五六七八九十一"), QR::Refusal::notAWord);
    EXPECT_EQ(refusal("構成", "校、正"), QR::Refusal::notAWord);

    auto reg = [&](const char* m, const char* c, std::optional<Caution> caution, bool optIn) {
        return std::get<QR::Registration>(QR::registration(m, c, entries, caution, optIn));
    };
    EXPECT_EQ(reg("構成", "校正", {}, false).unchanged, QR::Unchanged::ruleAlready);
    // Opting in does not lift this caution, unlike the short hiragana one below. What remains is a
    // hint, and the second row already gives that, so nothing changes.
    QR::Registration voiceEdit = reg("回収", "改修", Caution::madeByVoiceEdit, true);
    EXPECT_FALSE(voiceEdit.replacing);
    EXPECT_EQ(voiceEdit.optInCaution, std::nullopt);
    EXPECT_EQ(voiceEdit.unchanged, QR::Unchanged::hintAlready);
    QR::Registration kana = reg("はし", "はしっ", Caution::shortHiragana, false);
    EXPECT_EQ(kana.hintOnly, QR::HintOnly(QR::CautionHint{Caution::shortHiragana}));
    EXPECT_TRUE(reg("はし", "はしっ", Caution::shortHiragana, true).replacing);
    // The misheard word already belongs to the third row's rule, so only a hint is possible, and
    // the answer names the word that holds it.
    EXPECT_EQ(reg("改正", "会社", {}, false).hintOnly, QR::HintOnly(QR::MisheardTaken{"ほか"}));
    // The word exists as a hint at index 1, so the plan fills in that row's misheard word instead
    // of adding a second row.
    EXPECT_EQ(reg("回収", "改修", {}, false).plan, VoiceEditDictionary::Plan(VoiceEditDictionary::Update{1, {"改修", "回収", true}}));
}

TEST(QuickRegister, RevertTakesBackOnlyTheRowTheRegistrationWrote) {
    namespace QR = QuickRegister;
    const std::vector<DictionaryEntry> before{{"a", "", true}};
    const VoiceEditDictionary::Plan add = VoiceEditDictionary::Add{{"校正", "構成", true}};
    // Another row added since, and the same row added again by hand: only the last copy goes.
    const std::vector<DictionaryEntry> current{{"a", "", true}, {"校正", "構成", true}, {"new", "", true}, {"校正", "構成", true}};
    EXPECT_EQ(QR::revert(add, before, current),
              (std::vector<DictionaryEntry>{{"a", "", true}, {"校正", "構成", true}, {"new", "", true}}));
    EXPECT_EQ(QR::revert(add, before, before), std::nullopt);
    const VoiceEditDictionary::Plan update = VoiceEditDictionary::Update{0, {"a", "b", true}};
    // Undoing an update puts back the whole earlier row, including its switched-off flag, and only
    // while the current row is still exactly what the update wrote.
    EXPECT_EQ(QR::revert(update, {{"a", "b", false}}, {{"a", "b", true}}), (std::vector<DictionaryEntry>{{"a", "b", false}}));
    EXPECT_EQ(QR::revert(update, {{"a", "b", false}}, {{"a", "c", true}}), std::nullopt);  // edited since
    // This plan wrote nothing, so there is nothing to take back.
    EXPECT_EQ(QR::revert(VoiceEditDictionary::Existing{0}, before, before), std::nullopt);
}

TEST(HomeBand, ASuggestionTheDictionaryCannotTakeBeepsIsLoggedAndStaysOffered) {
    auto app = test::makeOffscreenApplication();
    test::DictationTestHome home;
    HomeWindowController controller;
    controller.layoutOnly = true;
    HomeSnapshot snapshot;
    snapshot.suggestion = CorrectionPairs::Record{"構成", "校正", "ja", 3, 1772357400, 1772357500, std::nullopt};
    controller.snapshotOverride = snapshot;
    controller.appStoreOverride = false;
    std::vector<DictionaryDocument> saved;
    // The save callback captures this by reference, so one controller can meet a refused save
    // first and a successful one later.
    bool writable = false;
    int beeps = 0;
    // An empty dictionary means the suggestion collides with no row, so a successful save holds
    // exactly one entry.
    controller.loadDictionary = [](const std::string&) { return DictionaryDocument{}; };
    controller.saveDictionary = [&](const DictionaryDocument& document, const std::string&) {
        if (writable) saved.push_back(document);
        return writable;
    };
    controller.beep = [&] { ++beeps; };
    controller.rebuild();
    ASSERT_TRUE(controller.shown().suggestion);

    controller.handleRegister();
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(controller.registered());
    EXPECT_TRUE(controller.shown().suggestion);  // still offered: Add can be pressed again
    const auto lines = home.logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[WARN] home: the suggestion could not be saved to the dictionary"),
              lines.end());

    writable = true;
    controller.handleRegister();
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(saved[0].entries.size(), 1u);
    EXPECT_EQ(saved[0].entries[0].correct, "校正");
    EXPECT_TRUE(controller.registered());
    // Still the one beep from the refused attempt: success is silent.
    EXPECT_EQ(beeps, 1);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
