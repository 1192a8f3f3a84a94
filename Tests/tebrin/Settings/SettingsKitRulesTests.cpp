/*
 * Exercises the rules behind the settings window as plain functions, without creating a widget.
 * Typed text goes through the number parsers, form rows through the planner that turns them into
 * card rows, and widths through the arithmetic that decides where a row wraps. Further tests cover
 * the sidebar's order, what a clipboard reset changes and reports, and the trailing debounce. The
 * debounce test moves a clock by hand and passes its wait function to the object under test, so
 * the clock must be declared first and live longer.
 */
#include "tebrin/Settings/SettingsCardPlan.h"
#include "tebrin/Settings/SettingsFormRules.h"
#include "tebrin/Settings/SettingsRestoreDefaults.h"
#include "tebrin/Settings/SettingsTab.h"
#include "tebrin/Settings/TrailingDebounce.h"

#include <gtest/gtest.h>

#include <map>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// Parsing comes before clamping, and the two fail differently. A whole number outside 10 to 10000
// is pulled to the nearer bound, so -5 commits 10, while text that is not one complete integer
// commits nothing.
TEST(SettingsKitRulesTests, NumberEntryIsReadStrictlyAndClamped) {
    struct Case {
        const char* typed;
        std::optional<int64_t> commits;
    };
    const Case cases[] = {
        {" 250 \n", 250}, {"+20", 20},     {"-5", 10},       {"99999", 10000}, {"10000", 10000},
        {"abc", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt}, {"12a", std::nullopt},
        {"1 2", std::nullopt}, {"+", std::nullopt}, {"1.5", std::nullopt}, {"--3", std::nullopt},
        {"99999999999999999999", std::nullopt},  // beyond 64 bits
    };
    for (const Case& c : cases) EXPECT_EQ(numberEntryCommit(c.typed, 10, 10000), c.commits) << '"' << c.typed << '"';
    EXPECT_EQ(parseStrictInteger("-9223372036854775808"), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(parseStrictInteger("9223372036854775808"), std::nullopt);
    // While typing, the stepper follows what can be read so far.
    EXPECT_EQ(numberEntryLive("9999", 10, 5000), 5000);
    EXPECT_EQ(numberEntryLive("12x", 10, 5000), 12);
    EXPECT_EQ(numberEntryLive("x", 10, 5000), std::nullopt);
    // The comma counts as a decimal separator and the result is rounded, so 2,46 becomes 2.5.
    // 1e400 does not fit a double and yields nothing, unlike 100, which is cut to the upper bound.
    EXPECT_EQ(decimalEntryCommit(" 2,46 ", 1.5, 30), 2.5);
    EXPECT_EQ(decimalEntryCommit("100", 1.5, 30), 30);
    EXPECT_EQ(decimalEntryCommit("1e400", 1.5, 30), std::nullopt);
    EXPECT_EQ(decimalEntryCommit("..", 1.5, 30), std::nullopt);
}

TEST(SettingsKitRulesTests, FormColumnsAndTitles) {
    EXPECT_EQ(formControlWidth(100, 0), 328);
    EXPECT_EQ(formControlWidth(100, 400), 400);
    EXPECT_EQ(formControlWidth(100, 900), 532);
    EXPECT_EQ(labelColumnWidth({}), 1);
    EXPECT_EQ(labelColumnWidth({10.2, 30.5}), 32);

    // Surrounding blanks go first and closing colons after them, so the space before a full-width
    // colon (bytes EF BC 9A) survives in "Name ". A title with nothing but colons and blanks
    // counts as no title.
    const std::map<std::string, std::optional<std::string>> titles = {
        {"  History:", "History"}, {"Name \xEF\xBC\x9A", "Name "}, {"a::", "a"}, {" : ：", std::nullopt},
        {"\tKeep\t", "Keep"},     {"", std::nullopt},
    };
    for (const auto& [title, stripped] : titles) EXPECT_EQ(strippedTitle(title), stripped) << title;
    EXPECT_EQ(strippedTitle(std::nullopt), std::nullopt);

    EXPECT_EQ(titleMinimumWidth({30.2, 55.1}), 60);
    EXPECT_EQ(titleMinimumWidth({900}), 200);  // one very long word never asks for more
    EXPECT_EQ(titleMinimumWidth({}), 4);
    EXPECT_EQ(titleWords("  Show  the\ticon "), (std::vector<std::string>{"Show", "the", "icon"}));
}

TEST(SettingsKitRulesTests, RowWrapWidthsAndPlacement) {
    // 640 wide, 100 points of controls beside a title with wide controls.
    RowWrapWidths wide = rowWrapWidths(640, 0, 112, true, false);
    // The row loses 20 points at each side, and 112 is the controls plus a gap of 12: 640 - 40 -
    // 112 = 488.
    EXPECT_EQ(wide.title, 488);
    EXPECT_EQ(wide.caption, 488);
    // Narrow controls leave the captions their 85 %.
    EXPECT_DOUBLE_EQ(rowWrapWidths(640, 0, 50, true, true).caption, 600 * 0.85);
    EXPECT_EQ(rowWrapWidths(100, 0, 112, true, false).title, 40);  // never below 40
    EXPECT_FALSE(controlsGoBelow(400, 0, 100, 60));
    // Of 200 points, 40 go to the insets, 100 to the controls and 12 to the gap, which leaves 48
    // for a title that needs 60. At 400 the same sum leaves 248.
    EXPECT_TRUE(controlsGoBelow(200, 0, 100, 60));
    EXPECT_TRUE(controlsGoBelow(400, 250, 100, 60));  // a leading icon takes its share
    EXPECT_EQ(labelWrapWidth(30), 40);
    EXPECT_EQ(calloutWrapWidth(0, 15, 0), std::nullopt);
    EXPECT_EQ(calloutWrapWidth(400, 15, 0), 400 - 40 - 15 - 8 - 4);
    // A second argument of 0 counts as 16, and the third is rounded up with 12 added: 80.2 becomes
    // 81, then 93. At 90 points the sum falls below zero, so the floor of 40 applies.
    EXPECT_EQ(calloutWrapWidth(400, 0, 80.2), 400 - 40 - 16 - 8 - 93 - 4);
    EXPECT_EQ(calloutWrapWidth(90, 15, 80), 40);
}

TEST(SettingsKitRulesTests, WrappingRowLines) {
    EXPECT_EQ(wrappingLines({50, 50, 50}, 200, 8), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(wrappingLines({100, 100, 100}, 220, 8), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(wrappingLines({500, 20}, 220, 8), (std::vector<int>{0, 1}));  // a wide view has a line of its own
}

using Kind = FormViewKind::Kind;
FormViewKind v(Kind kind, int index) { return {kind, index}; }

TEST(SettingsKitRulesTests, FormRowsBecomeCardRows) {
    struct Case {
        const char* name;
        std::vector<FormRowInput> rows;
        std::vector<CardRowSpec> expected;
    };
    // Indices run on across the rows of one form, so an expected row can name the views it took.
    // In a checkbox group the first list holds captions and the second controls: {2}, {1} becomes
    // controls 1 and captions 2.
    const std::vector<Case> cases = {
        {"a checkbox row shows the checkbox's title, not the form row's",
         {{"Ignored:", {v(Kind::checkbox, 0)}}},
         {{.checkbox = 0}}},
        {"an untitled caption goes under the checkbox row",
         {{"A", {v(Kind::checkbox, 0)}}, {std::nullopt, {v(Kind::caption, 1)}}},
         {{.checkbox = 0, .captions = {1}}}},
        {"an untitled button joins a checkbox row without captions",
         {{"A", {v(Kind::checkbox, 0)}}, {std::nullopt, {v(Kind::control, 1)}}},
         {{.checkbox = 0, .controls = {1}}}},
        {"but starts its own row after a checkbox row with a caption",
         {{"A", {v(Kind::checkbox, 0), v(Kind::caption, 1)}}, {std::nullopt, {v(Kind::control, 2)}}},
         {{.checkbox = 0, .captions = {1}}, {.controls = {2}}}},
        {"a button then a list make one row with the list under it",
         {{"Apps:", {v(Kind::control, 0), v(Kind::wide, 1)}}},
         {{.title = "Apps", .controls = {0}, .fullWidth = 1}}},
        {"a list then a button make two rows",
         {{"Apps", {v(Kind::wide, 0), v(Kind::control, 1)}}},
         {{.title = "Apps", .fullWidth = 0}, {.controls = {1}}}},
        {"titled rows without checkbox start their own rows",
         {{"Length", {v(Kind::control, 0), v(Kind::caption, 1)}}, {"Keep", {v(Kind::control, 2)}}},
         {{.title = "Length", .controls = {0}, .captions = {1}}, {.title = "Keep", .controls = {2}}}},
        {"a checkbox group keeps its own controls and captions",
         {{std::nullopt, {{Kind::checkboxGroup, 0, {2}, {1}}}}},
         {{.checkbox = 0, .controls = {1}, .captions = {2}}}},
        {"a title alone makes a row", {{"Only a title", {}}}, {{.title = "Only a title"}}},
        {"untitled rows with nothing make nothing", {{std::nullopt, {}}}, {}},
        {"controls after a wide view start a new row",
         {{"List", {v(Kind::wide, 0)}}, {std::nullopt, {v(Kind::control, 1)}}},
         {{.title = "List", .fullWidth = 0}, {.controls = {1}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(planCardRows(c.rows), c.expected) << c.name;
}

TEST(SettingsKitRulesTests, TabsAndSidebarRows) {
    EXPECT_EQ(allSettingsTabs.front(), SettingsTab::basic);
    EXPECT_EQ(allSettingsTabs.back(), SettingsTab::varnoliServer);
    // Identifiers and title keys do not follow the enumerator names: shortcuts maps to Hotkeys,
    // privacy to Ignore and history to storage. Renaming an enumerator must leave these strings as
    // they are.
    EXPECT_EQ(paneIdentifier(SettingsTab::shortcuts), "settingsPaneHotkeys");
    EXPECT_EQ(paneIdentifier(SettingsTab::privacy), "settingsPaneIgnore");
    EXPECT_EQ(paneTitleKey(SettingsTab::history), "settings.pane.storage");
    EXPECT_EQ(paneKind(SettingsTab::pins), SettingsTabKind::view);
    EXPECT_TRUE(showsSetupAssistantButton(SettingsTab::dictation));
    EXPECT_FALSE(showsSetupAssistantButton(SettingsTab::stickyNotes));

    using R = SettingsSidebarRow;
    using G = SettingsSidebarGroup;
    std::vector<SettingsTab> all(allSettingsTabs.begin(), allSettingsTabs.end());
    auto rows = settingsSidebarRows(all);
    ASSERT_EQ(rows.size(), 18u);
    EXPECT_EQ(rows[0], R::pane(SettingsTab::basic));
    EXPECT_EQ(rows[1], R::group(G::shared));
    EXPECT_EQ(rows[5], R::group(G::dictation));  // dictation before clipboard whatever the list's order
    EXPECT_EQ(rows[12], R::group(G::clipboard));
    EXPECT_EQ(rows[13], R::pane(SettingsTab::history));

    // The order inside a group follows the list; groups without panes have no heading.
    EXPECT_EQ(settingsSidebarRows({SettingsTab::pins, SettingsTab::general, SettingsTab::history}),
              (std::vector<R>{R::group(G::shared), R::pane(SettingsTab::general), R::group(G::clipboard),
                              R::pane(SettingsTab::pins), R::pane(SettingsTab::history)}));
    EXPECT_EQ(settingsSidebarRows({SettingsTab::basic}), (std::vector<R>{R::pane(SettingsTab::basic)}));
}

TEST(SettingsKitRulesTests, ClipboardResetReturnsEverythingButTheLoginItemAndNamesWhatChanged) {
    Config before;
    before.settingsWindowMode = SettingsWindowMode::advanced;
    before.historySkipNext = true;  // only the one-shot skip differs from the defaults
    before.maxRecordingSeconds = 30;
    Config after = clipboardResetRecord(false);
    EXPECT_EQ(after.settingsWindowMode, SettingsWindowMode::basic);
    EXPECT_EQ(after.maxRecordingSeconds, Config().maxRecordingSeconds);
    EXPECT_FALSE(after.launchAtLogin);
    EXPECT_TRUE(clipboardResetRecord(true).launchAtLogin);
    // The hotkey already had its default: no hotkey notice, but the skip counts as a pause change.
    EXPECT_EQ(clipboardResetNotices(before, after), (ClipboardResetNotices{.historyPaused = true}));
    // Four more differences join the skip set above, so all five notices are raised. The window
    // mode and recording limit differ from the reset record too, yet the previous check shows that
    // they raise none.
    before.hotKeyModifiers = 0x100;
    before.showStatusIcon = false;
    before.backgroundStrength = 0.9;
    before.hideFromScreenCapture = true;
    EXPECT_EQ(clipboardResetNotices(before, after), (ClipboardResetNotices{true, true, true, true, true}));
}

// A clock the test moves by hand, and waits that fire when it passes their time.
struct FakeClock {
    struct Pending {
        double due;
        std::function<void()> action;
        bool cancelled = false;
    };
    double now = 0;
    std::vector<std::shared_ptr<Pending>> waits;

    // Returns the function a debounce uses to start a wait. Calling it records the action with its
    // due time and hands back a closure that cancels the entry and shares its ownership. The
    // function keeps a pointer to this clock, which must outlive its users.
    TrailingDebounce::Wait wait() {
        return [this](std::function<void()> action, double delay) {
            auto pending = std::make_shared<Pending>(Pending{now + delay, std::move(action)});
            waits.push_back(pending);
            return [pending] { pending->cancelled = true; };
        };
    }
    void advance(double seconds) {
        now += seconds;
        // Iterates over a copy, because an action may start a new wait and grow the vector under
        // the loop. Such a wait is looked at on the next advance.
        auto due = waits;
        for (auto& pending : due)
            if (!pending->cancelled && pending->due <= now + 1e-9 && pending->action) {
                // The action is taken out and cleared before it runs, so an entry fires once even
                // if the action itself moves the clock. The tolerance above covers sums of steps
                // that rounding leaves just short of the due time.
                auto action = std::move(pending->action);
                pending->action = nullptr;
                action();
            }
    }
};

TEST(SettingsKitRulesTests, DebounceRunsOnlyTheLastActionAfterItsDelay) {
    FakeClock clock;
    std::vector<int> ran;
    // The second action is scheduled at 0.1 and is due at 0.35. At 0.3 the first one's own time,
    // 0.25, has passed and still nothing may have run; the step to 0.35 runs the second.
    TrailingDebounce debounce(0.25, clock.wait());
    debounce.schedule([&] { ran.push_back(1); });
    clock.advance(0.1);
    debounce.schedule([&] { ran.push_back(2); });
    clock.advance(0.2);
    EXPECT_TRUE(ran.empty());  // 0.2 s after the second: still waiting
    clock.advance(0.05);
    EXPECT_EQ(ran, (std::vector<int>{2}));
    clock.advance(1);
    EXPECT_EQ(ran, (std::vector<int>{2}));  // once
    EXPECT_FALSE(debounce.hasPending());

    {
        TrailingDebounce gone(0.25, clock.wait());
        gone.schedule([&] { ran.push_back(3); });
    }
    clock.advance(1);
    EXPECT_EQ(ran, (std::vector<int>{2}));  // released before its wait fired: nothing runs
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
