/*
 * These tests drive StatusItemController without a tray: they read its menu model through menu(),
 * call row actions directly and compare rows, tooltip and icon state. Delayed work goes to
 * ManualScheduler, which holds it until a test runs it, so no test waits for real time. Tests that
 * need a controller create the scheduler first, because the function handed to the controller
 * points back at it. The last block reuses the row helper and the scheduler for
 * MaintenanceMenuItems, first on plain row vectors and then inside a controller's menu.
 */
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Shell/MaintenanceMenuItems.h"
#include "tebrin/Shell/StatusItemController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// Keeps the delayed work of the controller so that a test runs it when it chooses.
struct ManualScheduler {
    // Entries are only appended and stay after they have run, so pending[0] remains the first work
    // scheduled. Tests rely on this to run work late, out of order or after it was cancelled.
    std::vector<std::pair<double, std::function<void()>>> pending;
    // The returned function captures this, so the ManualScheduler must outlive the controller and
    // must not be moved or copied in between.
    StatusItemController::Scheduler scheduler() {
        return [this](double seconds, std::function<void()> work) { pending.emplace_back(seconds, std::move(work)); };
    }
};

// The visible rows as "id" (or "-" for a separator), top to bottom.
std::vector<std::string> visibleRows(const StatusMenuModel& model) {
    std::vector<std::string> ids;
    // The separator check comes before the id: a named separator such as "separator.main" also
    // comes out as "-", and a test that cares which one shows must look it up by id.
    for (const auto& row : model.rows)
        if (row.visible) ids.push_back(row.isSeparator() ? "-" : row.id);
    return ids;
}

StatusMenuRow row(std::string id, bool visible = true) {
    StatusMenuRow r;
    r.id = std::move(id);
    // The title repeats the id, so the row has some text without a localized string.
    r.title = r.id;
    r.visible = visible;
    return r;
}

// blockSeparator keeps its default here, which makes this the kind of separator a builder adds and
// collapseSeparators() leaves alone.
StatusMenuRow separator(std::string id = "") {
    StatusMenuRow r;
    r.id = std::move(id);
    r.kind = StatusMenuRow::Kind::separator;
    return r;
}

TEST(StatusItemControllerTests, FixedRowsInOrderWithTitlesAndTheSituationalBlockCollapsed) {
    ManualScheduler scheduler;
    StatusItemController controller(scheduler.scheduler());
    const auto& model = controller.menu();
    std::vector<std::string> all;
    // Hidden rows are collected too, so this list pins the position of rows that the visible list
    // further down cannot show.
    for (const auto& r : model.rows) all.push_back(r.id);
    EXPECT_EQ(all, (std::vector<std::string>{"openHome", "showHistory", "separator.main", "pauseRecording",
                                             "skipNextCopy", "microphone", "dictionary", "separator.sticky",
                                             "transient", "shortcutUnavailable", "keyClash", "grantAccessibility",
                                             "aiBlocked", "historyNotSaved", "separator.settings", "settings",
                                             "checkForUpdates", "about", "relaunch", "quit"}));
    // Nothing situational shows: the separator after the dictionary row hides, the one before the
    // settings row still shows.
    EXPECT_EQ(visibleRows(model), (std::vector<std::string>{"openHome", "showHistory", "-", "pauseRecording",
                                                            "microphone", "dictionary", "-", "settings",
                                                            "checkForUpdates", "relaunch", "quit"}));
    // Checked by id because visibleRows() writes both separators as the same "-".
    EXPECT_FALSE(model.row("separator.sticky")->visible);
    EXPECT_EQ(model.row("showHistory")->title, L10n::localized("status.showHistory"));
    EXPECT_EQ(model.row("quit")->title, L10n::localized("status.quitCompletely"));
    EXPECT_NE(model.row("quit")->title, "status.quitCompletely");  // the English table was found
    // A tray menu answers no key combination: only a hotkey of the whole desktop is shown.
    EXPECT_EQ(model.row("settings")->shortcut, "");
    // The default popup hotkey (key code 9, Command-Shift) beside the history row.
    EXPECT_EQ(model.row("showHistory")->shortcut, "Ctrl+Shift+V");
    // The transient row only carries a message, so it cannot be chosen even while it is visible.
    EXPECT_FALSE(model.row("transient")->enabled);
    EXPECT_EQ(controller.toolTip(), "Varnoli");
}

// The rows exist before the callbacks are set, so an action has to look up its callback when it
// runs. Binding the callback while the menu is built would leave the rows dead.
TEST(StatusItemControllerTests, RowsCallTheirCallbacksAndDoNothingWhenUnset) {
    ManualScheduler scheduler;
    StatusItemController controller(scheduler.scheduler());
    std::vector<std::string> calls;
    // The guard is for rows without an action, such as separators: calling an empty std::function
    // throws std::bad_function_call.
    for (const auto& r : controller.menu().rows)
        if (r.action) r.action();  // every callback unset: nothing happens
    controller.onShowHistory = [&] { calls.push_back("history"); };
    controller.onQuit = [&] { calls.push_back("quit"); };
    controller.onOpenAISettings = [&] { calls.push_back("ai"); };
    // Shown by hand, since the loop above has already run this row's action. Without this line the
    // final visibility check would pass even if the action hid nothing.
    controller.menu().row("aiBlocked")->visible = true;
    controller.menu().row("showHistory")->action();
    controller.menu().row("aiBlocked")->action();
    controller.menu().row("quit")->action();
    EXPECT_EQ(calls, (std::vector<std::string>{"history", "ai", "quit"}));
    EXPECT_FALSE(controller.menu().row("aiBlocked")->visible);  // the blocked notice hides itself when chosen
}

TEST(StatusItemControllerTests, OptionRowsShowOnlyWhileAltIsHeldWhenTheMenuOpens) {
    ManualScheduler scheduler;
    StatusItemController controller(scheduler.scheduler());
    int updates = 0;
    // Counts openings: the hook runs once for each menuWillShow() call, with Alt held or not, so
    // the two calls below give 2.
    controller.onMenuNeedsUpdate = [&] { ++updates; };
    StatusMenuRow maintenance = row("reloadConfig");
    maintenance.optionOnly = true;
    // Starts hidden, so its appearance after the first opening can only come from
    // menuWillShow(true).
    maintenance.visible = false;
    controller.insert(StatusItemController::Slot::maintenance, {maintenance});

    controller.menuWillShow(true);
    for (const char* id : {"skipNextCopy", "about", "reloadConfig"})
        EXPECT_TRUE(controller.menu().row(id)->visible) << id;
    // The second opening has to undo the first: the choice is made afresh each time from the
    // argument and not remembered.
    controller.menuWillShow(false);
    for (const char* id : {"skipNextCopy", "about", "reloadConfig"})
        EXPECT_FALSE(controller.menu().row(id)->visible) << id;
    EXPECT_EQ(updates, 2);
}

// A slot is named by the row that ends it: main ends at separator.main, situational at
// shortcutUnavailable and sticky at separator.sticky. New rows go directly above that end row, so
// groups in one slot keep the order in which they were inserted.
TEST(StatusItemControllerTests, GroupsLandAboveTheSlotEndAfterEarlierGroups) {
    ManualScheduler scheduler;
    StatusItemController controller(scheduler.scheduler());
    controller.insert(StatusItemController::Slot::main, {row("dictate")});
    controller.insert(StatusItemController::Slot::main, {row("handsFree"), row("cancel")});
    controller.insert(StatusItemController::Slot::situational, {row("retry")});
    controller.insert(StatusItemController::Slot::sticky, {row("stickyNote")});
    const auto& model = controller.menu();
    // The later group lands below the earlier one: dictate, then handsFree and cancel, then
    // separator.main.
    EXPECT_EQ(*model.indexOf("dictate") + 1, *model.indexOf("handsFree"));
    EXPECT_EQ(*model.indexOf("cancel") + 1, *model.indexOf("separator.main"));
    EXPECT_EQ(*model.indexOf("retry") + 1, *model.indexOf("shortcutUnavailable"));
    EXPECT_EQ(*model.indexOf("stickyNote") + 1, *model.indexOf("separator.sticky"));
    // A visible situational row brings back the separator after the dictionary block.
    EXPECT_TRUE(model.row("separator.sticky")->visible);
    // The second "-" is separator.sticky, shown because retry now stands below it. The sticky row
    // itself sits above that separator, in the dictionary block.
    EXPECT_EQ(visibleRows(model),
              (std::vector<std::string>{"openHome", "showHistory", "dictate", "handsFree", "cancel", "-",
                                        "pauseRecording", "microphone", "dictionary", "stickyNote", "-", "retry",
                                        "-", "settings", "checkForUpdates", "relaunch", "quit"}));
}

// A block separator shows only when there is a visible row on both sides of it and no other
// separator already divides them. Hidden rows count as absent, so a block whose rows are all
// hidden is an empty block.
TEST(StatusMenuModelTests, CollapseShowsBlockSeparatorsOnlyBetweenBlocksWithRowsAndLeavesOthersAlone) {
    // The flag set here is what hands the separator's visibility over to collapseSeparators().
    auto block = [](std::string id) {
        StatusMenuRow r = separator(std::move(id));
        r.blockSeparator = true;
        return r;
    };
    // expected is in the notation of visibleRows(), without separator ids. Where two block
    // separators meet, the cases therefore require that one remains but not which one.
    struct Case {
        std::vector<StatusMenuRow> rows;
        std::vector<std::string> expected;
    } cases[] = {
        // empty block above: the separator hides
        {{block("s1"), row("a"), block("s2"), row("b")}, {"a", "-", "b"}},
        // empty block below, rows hidden
        {{row("a"), block("s1"), row("h", false), block("s2"), row("b")}, {"a", "-", "b"}},
        // two separators in a row
        {{row("a"), block("s1"), block("s2"), row("b")}, {"a", "-", "b"}},
        // trailing separator
        {{row("a"), block("s1")}, {"a"}},
        // a builder's separator is never touched, even where it separates nothing
        {{row("a"), separator("x"), separator("y"), row("b")}, {"a", "-", "-", "b"}},
        // a block separator hidden earlier shows again once its block has rows
        {{row("a"), [&] { auto s = block("s1"); s.visible = false; return s; }(), row("b")}, {"a", "-", "b"}},
    };
    for (auto& c : cases) {
        // Works on a copy of the rows, so the case table itself stays unchanged.
        StatusMenuModel model{c.rows};
        model.collapseSeparators();
        EXPECT_EQ(visibleRows(model), c.expected);
    }
}

// Two flashes leave two resets in the scheduler. A reset has to recognise that a newer flash has
// replaced its own, or the first one would take down the second message too early.
TEST(StatusItemControllerTests, FlashShowsTheMessageAndOnlyTheNewestResetClearsIt) {
    ManualScheduler scheduler;
    StatusItemController controller(scheduler.scheduler());
    int changes = 0;
    controller.onChanged = [&] { ++changes; };
    controller.flash("first", 4);
    controller.flash("second", 4);
    // Points into the menu's row vector, so it follows later changes to the row. Inserting rows
    // could move the vector's storage and leave the pointer dangling.
    const auto* transient = controller.menu().row("transient");
    EXPECT_TRUE(transient->visible);
    EXPECT_EQ(transient->title, "second");
    EXPECT_EQ(controller.toolTip(), "Varnoli \u2014 second");
    EXPECT_TRUE(controller.menu().row("separator.sticky")->visible);
    // An assertion that ends the test, because the lines below index into pending.
    ASSERT_EQ(scheduler.pending.size(), 2u);
    EXPECT_EQ(scheduler.pending[0].first, 4);

    scheduler.pending[0].second();  // the first flash's reset: replaced, does nothing
    EXPECT_TRUE(transient->visible);
    // The newest reset undoes all that the flash changed: the row hides, the tooltip returns to
    // the bare name and the separator above the situational block collapses again.
    scheduler.pending[1].second();
    EXPECT_FALSE(transient->visible);
    EXPECT_EQ(controller.toolTip(), "Varnoli");
    EXPECT_FALSE(controller.menu().row("separator.sticky")->visible);
    // Only asks that onChanged ran at all; the number of calls is left open.
    EXPECT_GT(changes, 0);
}

// Flashes that arrive while others show are drawn together for as long as the longest of them: the
// newest ending first takes none of them down. One that has ended stands no more.
TEST(StatusItemControllerTests, StackedFlashesShowTogetherForTheLongestOfThem) {
    ManualScheduler scheduler;
    StatusItemController controller(scheduler.scheduler());
    // Each entry is one call of onScreen: the whole text to draw and the seconds to keep it up.
    std::vector<std::pair<std::string, double>> drawn;
    controller.onScreen = [&](const std::string& text, HUDMessageTone, double seconds) { drawn.emplace_back(text, seconds); };
    controller.flash("Microphone unavailable", 8);
    controller.flash("Copied", 2, HUDMessageTone::success);
    ASSERT_EQ(drawn.size(), 2u);
    // Messages are joined in order of arrival, one per line, and the time is the longer of 8 and 2
    // seconds, not that of the newest.
    EXPECT_EQ(drawn[1], (std::pair<std::string, double>{"Microphone unavailable\nCopied", 8}));
    scheduler.pending[0].second();  // the first flash's time on the screen is over
    controller.flash("Saved", 3, HUDMessageTone::success);
    // The microphone message has ended, so its text and its 8 seconds both drop out. Copied (2)
    // and Saved (3) remain, which gives 3.
    EXPECT_EQ(drawn.back(), (std::pair<std::string, double>{"Copied\nSaved", 3}));
}

// The tooltip has an order of precedence: a standing flash first, then the paused state, then the
// bare name.
TEST(StatusItemControllerTests, ClearFlashAndPauseStateDecideTheTooltip) {
    ManualScheduler scheduler;
    StatusItemController controller(scheduler.scheduler());
    controller.clearFlash();  // nothing shown: stays hidden
    EXPECT_FALSE(controller.menu().row("transient")->visible);
    EXPECT_EQ(controller.toolTip(), "Varnoli");

    controller.applyRecordingPausedState(true, true);
    std::string paused = "Varnoli \u2014 " + L10n::localized("status.pauseRecording");
    EXPECT_EQ(controller.toolTip(), paused);
    EXPECT_TRUE(controller.menu().row("pauseRecording")->checked);
    EXPECT_TRUE(controller.menu().row("skipNextCopy")->checked);
    EXPECT_TRUE(controller.buttonAppearsDisabled());

    controller.flash("copied", 6);
    EXPECT_EQ(controller.toolTip(), "Varnoli \u2014 copied");
    // When the flash ends, the tooltip falls back to the paused text and not to the bare name, so
    // it is worked out from the current state.
    scheduler.pending.back().second();
    EXPECT_EQ(controller.toolTip(), paused);

    controller.flash("again", 6);
    // clearFlash() does not take the reset out of the scheduler; it can still arrive later and
    // must then find nothing to do.
    controller.clearFlash();
    EXPECT_EQ(controller.toolTip(), paused);
    scheduler.pending.back().second();  // cancelled: nothing changes
    EXPECT_FALSE(controller.menu().row("transient")->visible);
}

TEST(StatusItemControllerTests, KeyClashRowTitleTooltipAndWarningIcon) {
    ManualScheduler scheduler;
    StatusItemController controller(scheduler.scheduler());
    // Each owner's name is wrapped by its own localized pattern before it goes into a sentence, so
    // the expected texts are built the same way.
    auto name = [](const std::string& n) { return L10n::localized("status.keyClash.name", {n}); };
    std::string joined = name("A") + L10n::localized("status.keyClash.and") + name("B");

    // One shortcut with two owners: the row title names the shortcut itself and joins the owners
    // with the localized "and".
    controller.setKeyClashNotice({{"⇧⌘V", {"A", "B"}}});
    const auto* clash = controller.menu().row("keyClash");
    EXPECT_TRUE(clash->visible);
    EXPECT_EQ(clash->title, L10n::localized("status.keyClash.one", {"⇧⌘V", joined}));
    EXPECT_EQ(controller.iconState(), StatusItemController::IconState::warning);

    // With several clashes the title carries only their number, and the tooltip lists them one per
    // line. Three clashes give three lines, hence two line breaks.
    controller.setKeyClashNotice({{"⇧⌘V", {"A"}}, {"⌘K", {"B"}}, {"⌥X", {"C"}}});
    EXPECT_EQ(clash->title, L10n::localized("status.keyClash.many", {3}));
    EXPECT_EQ(std::count(clash->toolTip.begin(), clash->toolTip.end(), '\n'), 2);
    EXPECT_EQ(clash->toolTip.substr(0, clash->toolTip.find('\n')),
              L10n::localized("status.keyClash.line", {"⇧⌘V", name("A")}));

    // An empty list withdraws the notice: the row hides and the warning icon goes.
    controller.setKeyClashNotice({});
    EXPECT_FALSE(clash->visible);
    EXPECT_EQ(clash->title, L10n::localized("status.keyClash.many", {3}));  // kept while hidden
    EXPECT_EQ(controller.iconState(), StatusItemController::IconState::idle);

    // The icon can also warn without a key clash. The test sets the field and then calls
    // updateImage() to have the icon worked out again.
    controller.persistentWarning = true;
    controller.updateImage();
    EXPECT_EQ(controller.iconState(), StatusItemController::IconState::warning);
}

TEST(StatusItemControllerTests, MicrophoneSubmenu) {
    std::string defaultName = L10n::localized("dictation.settings.dictation.inputDevice.default");
    std::string missingName = L10n::localized("dictation.settings.dictation.inputDevice.missing");
    // Writes a submenu as text, with "*" after the title of a checked row.
    auto titles = [](const StatusMenuRow& menu) {
        std::vector<std::string> out;
        for (const auto& r : menu.submenu) out.push_back(r.isSeparator() ? "-" : r.title + (r.checked ? "*" : ""));
        return out;
    };
    ManualScheduler scheduler;
    StatusItemController controller(scheduler.scheduler());
    // Only the system default: one checked row, no separator.
    EXPECT_EQ(titles(*controller.menu().row("microphone")), (std::vector<std::string>{defaultName + "*"}));

    // Not among the microphones listed below, which is the case of a chosen device that has been
    // unplugged.
    std::string selected = "usb-2";
    controller.microphones = [] { return std::vector<StatusItemController::Microphone>{{"usb-1", "Desk"}}; };
    controller.selectedMicrophone = [&] { return selected; };
    std::vector<std::string> chosen;
    // Stores the choice as well as recording it, because the controller reads the selection back
    // through selectedMicrophone.
    controller.onChooseMicrophone = [&](const std::string& uid) { chosen.push_back(uid), selected = uid; };
    // The callbacks were set after the controller had built its first submenu, so it has to be
    // asked to build a new one.
    controller.refreshMicrophones();
    // A selection that is not in the list gets a checked row of its own at the end, so the menu
    // does not claim that the default is in use.
    EXPECT_EQ(titles(*controller.menu().row("microphone")),
              (std::vector<std::string>{defaultName, "-", "Desk", missingName + "*"}));

    // Index 2 is Desk: the default row is 0 and the separator is 1.
    controller.menu().row("microphone")->submenu[2].action();
    EXPECT_EQ(chosen, (std::vector<std::string>{"usb-1"}));
    // No refresh is called here: choosing a row rebuilds the submenu by itself. The row for the
    // missing device goes once the selection is found in the list.
    EXPECT_EQ(titles(*controller.menu().row("microphone")), (std::vector<std::string>{defaultName, "-", "Desk*"}));
}

TEST(StatusItemControllerTests, MenuShortcutTextFollowsTheStoredModifiers) {
    // A key without modifiers gives no text at all, not just the key's letter.
    EXPECT_EQ(menuShortcutText(9, 0), "");
    EXPECT_EQ(menuShortcutText(9, 0x100), "Ctrl+V");
    // The names come in a fixed order, Super, Ctrl, Alt, Shift, and the key stands last.
    EXPECT_EQ(menuShortcutText(9, 0x1000 | 0x800 | 0x200 | 0x100), "Super+Ctrl+Alt+Shift+V");
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(MaintenanceMenuItemsTests, RowsGoInAtTheIndexInOrderAndFollowTheAltKey) {
    std::vector<StatusMenuRow> rows;
    for (int i = 0; i < 7; ++i) rows.push_back(row("r" + std::to_string(i)));
    MaintenanceMenuItems items;
    // Returns how many rows were inserted. They take indexes 5 to 7, and the old r5 moves to 8.
    EXPECT_EQ(items.buildMenuItems(rows, 5, false), 3);
    EXPECT_EQ(rows[5].id, "reloadConfig");
    EXPECT_EQ(rows[6].id, "openConfigFolder");
    EXPECT_EQ(rows[7].id, "openLog");
    EXPECT_EQ(rows[8].id, "r5");
    EXPECT_EQ(rows[5].title, L10n::localized("dictation.menu.reloadConfig"));
    for (int i = 5; i < 8; ++i) EXPECT_FALSE(rows[size_t(i)].visible);

    rows[5].action();  // unset: nothing happens
    int reloads = 0;
    // Set after the rows were built and copied into the vector, yet the row calls it: the action
    // reads the callback from items when chosen, so items must outlive its rows.
    items.onReloadConfig = [&] { ++reloads; };
    rows[5].action();
    EXPECT_EQ(reloads, 1);

    std::vector<StatusMenuRow> held;
    items.buildMenuItems(held, 0, true);
    for (const auto& r : held) EXPECT_TRUE(r.visible);
    // Two builds have run by now, but the list holds the rows of one build, 3 and not 6.
    EXPECT_EQ(items.menuItems().size(), 3u);
}

TEST(MaintenanceMenuItemsTests, InTheStatusMenuTheyStandAboveCheckForUpdates) {
    ManualScheduler scheduler;
    StatusItemController controller(scheduler.scheduler());
    MaintenanceMenuItems items;
    // This form of insert() passes the menu's own row vector and the slot's position to a builder,
    // which inserts the rows itself.
    controller.insert(StatusItemController::Slot::maintenance,
                      [&](std::vector<StatusMenuRow>& rows, size_t at) { items.buildMenuItems(rows, at, false); });
    const auto& model = controller.menu();
    EXPECT_EQ(*model.indexOf("openLog") + 1, *model.indexOf("checkForUpdates"));
    EXPECT_FALSE(model.row("openLog")->visible);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
