#include "Support/TestSupport.h"
#include "tebrin/Foundations/Paths.h"
#include "tebrin/Popup/HistoryItemLabel.h"
#include "tebrin/Popup/PopupKeys.h"
#include "tebrin/Popup/PopupList.h"
#include "tebrin/Settings/Config.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

ClipEntry row(const std::string& cid, bool dictation = false, bool pinned = false) {
    ClipEntry entry;
    entry.kind = "text";
    entry.cid = cid;
    entry.text = cid;
    if (dictation) entry.bundleId = "jp.varnoli.app";
    if (pinned) entry.pin = ClipEntry::Pin{};
    return entry;
}

std::vector<std::string> cids(const std::vector<ClipEntry>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.cid);
    return out;
}

TEST(PopupList, TimelineKeepsDictationsApartUnlessPinned) {
    const std::vector<ClipEntry> rows = {row("a"), row("d1", true), row("d2", true, true), row("b")};
    EXPECT_EQ(cids(PopupList::timeline(rows, false, true)), (std::vector<std::string>{"a", "d2", "b"}));
    EXPECT_EQ(cids(PopupList::timeline(rows, false, false)), (std::vector<std::string>{"a", "d1", "d2", "b"}));
    EXPECT_EQ(cids(PopupList::timeline(rows, true, true)), (std::vector<std::string>{"d1", "d2"}));
    EXPECT_EQ(cids(PopupList::timeline(rows, true, false)), (std::vector<std::string>{"d1", "d2"}));
}

TEST(PopupList, EveryTermMustOccurIgnoringCaseAccentsAndWidth) {
    struct Case {
        std::string text, query;
        bool found;
    };
    const std::vector<Case> cases = {
        {"Grüße aus München", "munchen", true},
        {"Grüße aus München", "MÜNCHEN grusse", true},   // case folding makes ß "ss"
        {"Grüße aus München", "aus grü", true},          // any order
        {"hello world", "ＨＥＬＬＯ", true},             // full-width query, half-width text
        {"ＦＵＬＬ ｗｉｄｔｈ text", "full width", true},  // full-width text
        {"カタカナ の メモ", "ｶﾀｶﾅ", true},              // half-width kana
        {"カタカナ の メモ", "かたかな", false},          // hiragana is another script
        {"café crème", "cafe creme", true},
        {"two words", "two missing", false},
    };
    for (const auto& c : cases) {
        ClipEntry entry = row("x");
        entry.text = c.text;
        auto terms = ClipEntry::searchTerms(c.query);
        EXPECT_EQ(PopupList::matchesAll(PopupList::searchKey(entry), PopupList::termKeys(terms)), c.found)
            << c.text << " / " << c.query;
    }
}

// A text too long for a row is recorded as its file in the blobs folder: the popup lists it by the
// text's first line and finds it by any of its words; a file of that name elsewhere is a file.
TEST(PopupList, ATextKeptAsAFileIsShownAndSearchedByItsText) {
    auto fileRow = [](const std::filesystem::path& file) {
        ClipEntry entry;
        entry.kind = "file";
        entry.cid = "sha256:" + std::string(64, '1');
        entry.files = std::vector<ClipEntry::FileElement>{{file.filename().string(), 1, std::nullopt, file.string()}};
        return entry;
    };
    const auto terms = PopupList::termKeys({"periwinkle"});
    test::TempDir elsewhere;
    std::filesystem::create_directories(Paths::blobsDir());
    struct Case {
        const char* name;
        std::string text;
        std::string label;
    };
    // A first line longer than the part read for the label, with a character across its end.
    const std::string longLine = std::string(16 * 1024 - 1, 'x') + "\u00e9";
    const std::vector<Case> cases = {
        {"short first line", "Minutes of the meeting\n" + std::string(200 * 1024, 'y') + " periwinkle " + std::string(10, 'z'),
         "Minutes of the meeting"},
        {"a character cut where the label's part ends", longLine + " periwinkle", std::string(120, 'x') + "\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path kept = Paths::blobsDir() / "text-0123456789abcdef.txt";
        test::writeFile(kept, c.text);
        EXPECT_EQ(PopupList::contentLabel(fileRow(kept), 120), c.label);
        EXPECT_TRUE(PopupList::matchesAll(PopupList::searchKey(fileRow(kept)), terms));
        std::filesystem::remove(kept);

        const std::filesystem::path other = elsewhere / "text-0123456789abcdef.txt";
        test::writeFile(other, c.text);
        EXPECT_EQ(PopupList::contentLabel(fileRow(other), 120), other.string());
        EXPECT_FALSE(PopupList::matchesAll(PopupList::searchKey(fileRow(other)), terms));
    }
}

TEST(PopupList, EmptyStateTextAndPicture) {
    using P = PopupList::EmptyState::Picture;
    EXPECT_EQ(PopupList::emptyState(false, false, false, false, true),
              (PopupList::EmptyState{"popup.historyList.empty", P::nothingRecorded}));
    EXPECT_EQ(PopupList::emptyState(false, false, true, false, false),
              (PopupList::EmptyState{"popup.historyList.empty", P::noMatch}));
    EXPECT_EQ(PopupList::emptyState(true, false, false, false, true),
              (PopupList::EmptyState{"popup.historyList.emptyPins", P::noMatch}));
    EXPECT_EQ(PopupList::emptyState(false, true, false, false, true),
              (PopupList::EmptyState{"popup.historyList.emptyDictation", P::noMatch}));
    EXPECT_EQ(PopupList::emptyState(false, true, true, false, false),
              (PopupList::EmptyState{"popup.historyList.empty", P::noMatch}));
}

TEST(PopupList, SelectionFollowsTheContentIdElseStaysNear) {
    const std::vector<ClipEntry> rows = {row("a"), row("b"), row("c")};
    EXPECT_EQ(PopupList::restoreTarget(rows, "c", 0), 2);           // moved
    EXPECT_EQ(PopupList::restoreTarget(rows, "gone", 1), 1);        // removed: the same place
    EXPECT_EQ(PopupList::restoreTarget(rows, "gone", 7), 2);        // or the last row
    EXPECT_EQ(PopupList::restoreTarget(rows, std::nullopt, -1), std::nullopt);
    EXPECT_EQ(PopupList::restoreTarget({}, "a", 0), std::nullopt);
}

TEST(PopupList, TimeStepsStopAtTheEnds) {
    const std::vector<ClipEntry> timeline = {row("a"), row("b"), row("c")};
    EXPECT_EQ(PopupList::timeStep(timeline, "b", -1), 0);
    EXPECT_EQ(PopupList::timeStep(timeline, "b", +1), 2);
    EXPECT_EQ(PopupList::timeStep(timeline, "a", -1), std::nullopt);
    EXPECT_EQ(PopupList::timeStep(timeline, "c", +1), std::nullopt);
    EXPECT_EQ(PopupList::timeStep(timeline, "z", +1), std::nullopt);
}

TEST(HistoryItemLabel, RunsAndHighlightsInUtf16) {
    auto plain = HistoryItemLabel::build(std::nullopt, "plain text", {});
    EXPECT_TRUE(plain.plain);
    EXPECT_FALSE(plain.hiddenMatch);
    EXPECT_EQ(plain.text, "plain text");

    auto named = HistoryItemLabel::build(std::string("snip"), "a 😀 body", {"body"});
    EXPECT_FALSE(named.plain);
    EXPECT_EQ(named.text, "snip  \u2014  a 😀 body");
    EXPECT_EQ(named.nameLength, 4);
    EXPECT_EQ(named.contentStart, 9);
    // "a " (2) + the emoji (2 UTF-16 units) + " " (1): "body" starts at 5 of the content.
    EXPECT_EQ(named.highlights, (std::vector<SearchHighlight::Range>{{14, 4}}));

    auto both = HistoryItemLabel::build(std::string("Café"), "cafe menu", {"cafe"});
    EXPECT_EQ(both.highlights, (std::vector<SearchHighlight::Range>{{0, 4}, {9, 4}}));

    auto hidden = HistoryItemLabel::build(std::nullopt, "first line only", {"second"});
    EXPECT_TRUE(hidden.plain);
    EXPECT_TRUE(hidden.hiddenMatch);
}

TEST(HistoryItemLabel, ThumbnailWidthAndStarTint) {
    EXPECT_EQ(HistoryItemLabel::thumbnailWidth(40, 20), 46);
    EXPECT_EQ(HistoryItemLabel::thumbnailWidth(400, 20), 70);
    EXPECT_EQ(HistoryItemLabel::thumbnailWidth(40, 0), 0);
    EXPECT_EQ(HistoryItemLabel::thumbnailWidth(std::nullopt, std::nullopt), 0);
    using T = HistoryItemLabel::StarTint;
    EXPECT_EQ(HistoryItemLabel::starTint(false, false), T::tertiary);
    EXPECT_EQ(HistoryItemLabel::starTint(false, true), T::selectedDim);
    EXPECT_EQ(HistoryItemLabel::starTint(true, false), T::yellow);
    EXPECT_EQ(HistoryItemLabel::starTint(true, true), T::selected);
}

// ---- Keys ----

using A = PopupKeys::Action;
constexpr int64_t cmd = PopupKeys::command, opt = PopupKeys::option, shift = PopupKeys::shift;

PopupKeys::Press press(int64_t keyCode, int64_t modifiers, std::string characters = "") {
    return PopupKeys::Press{keyCode, modifiers, std::move(characters)};
}

TEST(PopupKeys, TheFirstApplicableRuleDecides) {
    Config config;  // the default shortcuts
    config.transformTrimKeyCode = 17;
    config.transformTrimModifiers = cmd | shift;
    PopupKeys::State idle, list, inlineEdit, previewEdit, composing;
    list.listFocused = true;
    inlineEdit.inlineEdit = true;
    previewEdit.previewEdit = true;
    composing.searchMarkedText = true;
    struct Case {
        const char* name;
        PopupKeys::Press press;
        PopupKeys::State state;
        A action;
        int row = -1, step = 0;
    };
    const std::vector<Case> cases = {
        {"Ctrl+D toggles the favourite", press(2, cmd, "d"), idle, A::togglePin},
        {"Ctrl+F the favourites filter", press(3, cmd, "f"), idle, A::togglePinFilter},
        {"Ctrl+R the dictation filter", press(15, cmd, "r"), idle, A::toggleDictationFilter},
        {"Ctrl+C copies", press(8, cmd, "c"), idle, A::copySelection},
        {"Ctrl+Delete deletes", press(51, cmd), idle, A::deleteSelection},
        {"Ctrl+O opens", press(31, cmd, "o"), idle, A::openSelection},
        {"Ctrl+E edits in the preview", press(14, cmd, "e"), idle, A::beginPreviewEdit},
        {"an assigned transform", press(17, cmd | shift, "t"), idle, A::transform},
        {"Ctrl+S hands over", press(1, cmd, "s"), idle, A::handOver},
        {"not while composing", press(1, cmd, "s"), composing, A::pass},
        {"Ctrl+comma opens the settings", press(43, cmd, ","), idle, A::openSettings},
        {"Ctrl+2 pastes the second row", press(19, cmd, "2"), idle, A::pasteRow, 1},
        {"Ctrl+9", press(25, cmd, "9"), idle, A::pasteRow, 8},
        {"Ctrl+0 is no row", press(29, cmd, "0"), idle, A::pass},
        {"Ctrl+Shift+2 is no row", press(19, cmd | shift, "2"), idle, A::pass},
        {"Alt+Return pastes plain", press(36, opt), idle, A::pastePlain},
        {"keypad Enter in the list", press(76, 0), list, A::pasteSelection},
        {"Return in the search field is the field's", press(36, 0), idle, A::pass},
        {"Alt+Up steps back", press(126, opt), idle, A::timeStep, -1, -1},
        {"Alt+Down steps on", press(125, opt), idle, A::timeStep, -1, 1},
        {"Alt+Down while composing", press(125, opt), composing, A::pass},
        {"an unassigned transform never matches", press(0, 0, "a"), idle, A::pass},
        {"inline edit: Ctrl+Return commits", press(36, cmd), inlineEdit, A::commitInlineEdit},
        {"inline edit: Ctrl+D swallowed", press(2, cmd, "d"), inlineEdit, A::swallow},
        {"inline edit: Ctrl+1 swallowed", press(18, cmd, "1"), inlineEdit, A::swallow},
        {"inline edit: Ctrl+A reaches the editor", press(0, cmd, "a"), inlineEdit, A::pass},
        {"preview edit: Ctrl+E swallowed", press(14, cmd, "e"), previewEdit, A::swallow},
        {"preview edit: Return commits", press(36, 0), previewEdit, A::commitPreviewEdit},
        {"preview edit: Ctrl+D reaches the text", press(2, cmd, "d"), previewEdit, A::pass},
    };
    for (const auto& c : cases) {
        auto decision = PopupKeys::decide(c.press, c.state, config);
        EXPECT_EQ(decision.action, c.action) << c.name;
        if (c.action == A::pasteRow) {
            EXPECT_EQ(decision.row, c.row) << c.name;
        }
        if (c.action == A::timeStep) {
            EXPECT_EQ(decision.step, c.step) << c.name;
        }
        if (c.action == A::transform) {
            EXPECT_EQ(decision.transform, PasteTransform::trim) << c.name;
        }
    }
}

TEST(PopupKeys, PreviewReturnFollowsTheReturnModeAndTheInputMethod) {
    Config config;
    PopupKeys::State state;
    state.previewEdit = true;
    state.returnCommits = false;
    EXPECT_EQ(PopupKeys::decide(press(36, 0), state, config).action, A::pass);  // a line break
    EXPECT_EQ(PopupKeys::decide(press(36, cmd), state, config).action, A::commitPreviewEdit);
    state.returnCommits = true;
    state.previewMarkedText = true;
    EXPECT_EQ(PopupKeys::decide(press(36, 0), state, config).action, A::pass);
}

TEST(PopupKeys, RowNumbersOnlyWhileControlAloneInTheKeyPopup) {
    EXPECT_TRUE(PopupKeys::showsRowNumbers(cmd, true, false));
    EXPECT_FALSE(PopupKeys::showsRowNumbers(cmd | shift, true, false));
    EXPECT_FALSE(PopupKeys::showsRowNumbers(cmd, false, false));
    EXPECT_FALSE(PopupKeys::showsRowNumbers(cmd, true, true));
    EXPECT_FALSE(PopupKeys::showsRowNumbers(0, true, false));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
