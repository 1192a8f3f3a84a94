/*
 * Drives the about window and the tray menu through real Qt widgets on an offscreen application.
 * The about tests replace the controller's hooks before showing it, send clicks to the icon, and
 * read the cat's position and the revealed flag, which are separate states. The menu tests change
 * the StatusItemController, whose rows the StatusItemView turns into actions. That rebuild is
 * queued, so events have to run between a change and the reading of the menu, and actions are
 * looked up by object name afterwards.
 */
#include "Support/TestSupport.h"
#include "Support/QtWidgetsTestApplication.h"
#include "Platform/fake/ManualMainQueue.h"
#include "tebrin/Dictation/Brindlex/DictationRetryMenuItems.h"
#include "tebrin/Dictation/Readback/ReadbackController.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Shell/StatusItemController.h"
#include "tebrin/Shell/ui/AboutWindowController.h"
#include "tebrin/Desktop/ui/AppWindow.h"
#include "tebrin/Shell/ui/StatusItemView.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// sendEvent delivers at once, so the effect of the click is there when this returns. The release
// names the left button as its cause but lists no button as still held, which is how Qt describes
// a finished click.
void click(QWidget& target) {
    QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, target.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&target, &press);
    QApplication::sendEvent(&target, &release);
}

TEST(AboutWindowTests, ShowsAFixedSizeWindowOnceAndTheCatPeeksOnIconClicks) {
    auto app = test::makeOffscreenApplication();
    AboutWindowController about;
    // Without this the cat would still be on its way when its geometry is read right after the
    // click.
    about.reduceMotion = [] { return true; };  // moves happen at once
    about.show();
    AppWindow* window = about.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(300, 304));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->windowTitle().toStdString(), L10n::localized("menu.app.about"));

    QLabel* cat = about.catView();
    ASSERT_NE(cat, nullptr);
    // The cat is 56 by 48 with its right edge at 282, 18 short of the window's 300. At y = 304,
    // the window's height, it lies wholly outside and is clipped; revealed, it moves up by its own
    // height to 256.
    EXPECT_EQ(cat->geometry(), QRect(282 - 56, 304, 56, 48));  // just below the bottom edge
    click(*about.iconView());
    EXPECT_TRUE(about.isCatRevealed());
    EXPECT_EQ(cat->geometry(), QRect(282 - 56, 304 - 48, 56, 48));  // feet on the bottom edge
    click(*about.iconView());
    EXPECT_FALSE(about.isCatRevealed());
    EXPECT_EQ(cat->y(), 304);

    // Showing again builds nothing new and keeps the cat where it is.
    click(*about.iconView());
    // A second show must return the same window, with the cat still up from the click before.
    about.show();
    EXPECT_EQ(about.window(), window);
    EXPECT_EQ(about.catView()->y(), 304 - 48);
}

TEST(AboutWindowTests, ReopenedWindowHasAHiddenCatAndTheFirstClickPlaysTheHideMove) {
    auto app = test::makeOffscreenApplication();
    AboutWindowController about;
    about.reduceMotion = [] { return true; };
    about.show();
    click(*about.iconView());
    about.window()->close();
    // The controller lets go of its window as soon as it is closed, so the next show builds a new
    // one.
    EXPECT_EQ(about.window(), nullptr);
    QCoreApplication::processEvents();

    about.show();
    // The revealed flag survives the closing, but the new window's cat starts below the edge. The
    // two disagree on purpose here: the first click turns the flag off and moves the cat to where
    // it already is, and only the second brings it up.
    EXPECT_TRUE(about.isCatRevealed());
    EXPECT_EQ(about.catView()->y(), 304);
    click(*about.iconView());
    EXPECT_EQ(about.catView()->y(), 304);
    click(*about.iconView());
    EXPECT_EQ(about.catView()->y(), 304 - 48);
}

TEST(AboutWindowTests, WithoutTheCatDrawingThereIsNoCatAndClicksDoNothing) {
    auto app = test::makeOffscreenApplication();
    test::TempDir empty;
    AboutWindowController about;
    // Set before show, because the drawing is looked for while the window is built. With none
    // found there is no cat view, and callers of catView() must expect null.
    about.resourcesDir = empty.path().string();
    about.show();
    EXPECT_EQ(about.catView(), nullptr);
    click(*about.iconView());
    // The click must not flip the flag either, or it would claim a cat that does not exist.
    EXPECT_FALSE(about.isCatRevealed());
}

TEST(AboutWindowTests, LinksFollowTheInterfaceLanguage) {
    auto app = test::makeOffscreenApplication();
    AboutWindowController about;
    std::vector<std::string> opened;
    // Collects the addresses in call order, so one comparison at the end covers all of them.
    about.openURL = [&](const std::string& url) { opened.push_back(url); };
    L10n::apply(AppLanguage::ja);
    about.openWebsite();
    about.openPrivacyPolicy();
    // The same controller is used on both sides of the switch, which shows that the language is
    // read when a link is opened and not when the controller is made.
    L10n::apply(AppLanguage::en);
    about.openWebsite();
    about.openPrivacyPolicy();
    about.openLicense();
    about.openSupport();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://varnoli.jp/", "https://varnoli.jp/privacy/",
                                                "https://varnoli.jp/en/", "https://varnoli.jp/en/privacy/",
                                                "https://varnoli.jp/eula/", "mailto:support@varnoli.jp"}));
}

// The tray menu mirrors the model: visible rows only, in order, with their state.
TEST(StatusItemViewTests, TheTrayMenuShowsTheVisibleRowsAndRunsTheirActions) {
    auto app = test::makeOffscreenApplication();
    // The function passed in discards what it is given to run later, so no delayed work can take
    // the flashed row away during the test.
    StatusItemController controller([](double, std::function<void()>) {});
    StatusItemView view(controller);
    int shown = 0;
    controller.onShowHistory = [&] { ++shown; };
    controller.applyRecordingPausedState(true, false);
    QCoreApplication::processEvents();  // the rebuild runs after the change

    std::vector<std::string> names;
    // Separators have no name to compare, so they become "-" and their places are checked along
    // with the rows. The transient row is missing from the expected list because nothing has been
    // flashed yet.
    for (QAction* action : view.menu().actions())
        names.push_back(action->isSeparator() ? "-" : action->objectName().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"openHome", "showHistory", "-", "pauseRecording", "microphone",
                                               "dictionary", "-", "settings", "checkForUpdates", "relaunch", "quit"}));
    QAction* pause = view.menu().findChild<QAction*>("pauseRecording");
    ASSERT_NE(pause, nullptr);
    EXPECT_TRUE(pause->isChecked());
    EXPECT_EQ(view.trayIcon().toolTip().toStdString(), controller.toolTip());
    view.menu().findChild<QAction*>("showHistory")->trigger();
    EXPECT_EQ(shown, 1);

    controller.flash("Copied", 4);
    QCoreApplication::processEvents();
    // The row appears only after flash and is disabled: it is a message, not something to choose.
    QAction* transient = view.menu().findChild<QAction*>("transient");
    ASSERT_NE(transient, nullptr);
    EXPECT_EQ(transient->text().toStdString(), "Copied");
    EXPECT_FALSE(transient->isEnabled());
}

// The menu is built as it opens and not again once it is open, which would resize it row by row
// on the screen; a change while it is open still reaches it.
TEST(StatusItemViewTests, AnOpenedMenuIsBuiltOnceAndChangesStillReachIt) {
    auto app = test::makeOffscreenApplication();
    StatusItemController controller([](double, std::function<void()>) {});
    StatusItemView view(controller);
    QCoreApplication::processEvents();
    // popup returns at once, unlike exec, so the test can go on while the menu is open.
    view.menu().popup(QPoint(10, 10));
    ASSERT_TRUE(view.menu().isVisible());
    // QPointer turns null when its action is destroyed, so it reveals a rebuild that would put an
    // equal looking "quit" in its place.
    QPointer<QAction> quit = view.menu().findChild<QAction*>("quit");
    ASSERT_TRUE(quit);
    QCoreApplication::processEvents();
    EXPECT_TRUE(quit) << "the open menu was built again";

    controller.flash("Copied", 4);
    QCoreApplication::processEvents();
    QAction* transient = view.menu().findChild<QAction*>("transient");
    ASSERT_NE(transient, nullptr);
    EXPECT_EQ(transient->text().toStdString(), "Copied");
    view.menu().hide();
}

// Rows with a named symbol show it from the desktop's icon theme, as the freedesktop icon of the
// same meaning; the submenu of kept dictations carries its symbol on the row that opens it.
TEST(StatusItemViewTests, DictationRowsShowTheirSymbolsFromTheIconTheme) {
    auto app = test::makeOffscreenApplication();
    StatusItemController controller([](double, std::function<void()>) {});
    StatusItemView view(controller);
    DictationRetryMenuItems retry;
    // A count above zero and a needed sign-in bring up both retry rows, so their two symbols can
    // be checked.
    retry.pendingCount = [] { return 2; };
    retry.needsSignIn = [] { return true; };
    ManualMainQueue main;
    ReadbackController readback(main);
    using Slot = StatusItemController::Slot;
    // Rows can be inserted by a builder, which gets the row list and the position to insert at, or
    // as a ready-made list, as for the unknown symbol below.
    controller.insert(Slot::situational, [&](std::vector<StatusMenuRow>& rows, size_t at) { retry.buildMenuItems(rows, at); });
    controller.insert(Slot::situational, [&](std::vector<StatusMenuRow>& rows, size_t at) { readback.buildMenuItems(rows, at); });
    // The builder has already run by the time insert returns, so the row can be found in the model
    // before events are processed.
    controller.menu().row(ReadbackController::rowId)->visible = true;  // shown while a reading is in progress
    StatusMenuRow unknown;
    unknown.id = "unknownSymbol";
    unknown.title = "Row";
    unknown.symbol = "no.such.symbol";
    controller.insert(Slot::situational, {unknown});
    QCoreApplication::processEvents();  // the rebuild runs after the change

    const std::pair<const char*, const char*> shown[] = {
        {DictationRetryMenuItems::countRowId, "network-error"},
        {DictationRetryMenuItems::signInRowId, "avatar-default"},
        {ReadbackController::rowId, "audio-volume-muted"},
    };
    for (const auto& [id, themeName] : shown) {
        QAction* action = view.menu().findChild<QAction*>(id);
        ASSERT_NE(action, nullptr) << id;
        EXPECT_FALSE(action->icon().isNull()) << id;
        // The name shows that the right theme icon was asked for, and the pixmap below that it can
        // be drawn at 16 by 16.
        EXPECT_EQ(action->icon().name().toStdString(), themeName) << id;
        EXPECT_FALSE(action->icon().pixmap(16, 16).isNull()) << id;
    }
    QAction* plain = view.menu().findChild<QAction*>("unknownSymbol");
    ASSERT_NE(plain, nullptr);
    // A symbol without a counterpart in the theme costs only the icon: the row itself must still
    // appear.
    EXPECT_TRUE(plain->icon().isNull());
    EXPECT_TRUE(view.menu().findChild<QAction*>("showHistory")->icon().isNull());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
