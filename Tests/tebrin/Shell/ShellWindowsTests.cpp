/*
 * Checks the windows, panels and alerts of the desktop layer on an offscreen Qt application, with
 * a fake service standing in for the desktop's application in front. Each test makes its
 * application before its first widget, as Qt requires, and holds it in the first local so that it
 * outlives the widgets on the stack. Window levels and the activation policy are reached through
 * static functions and keep state between calls, so the order of steps within a test is part of
 * what it checks. Tests that replace the full-screen check leave behind one that answers false.
 */
#include "Platform/fake/FakeFrontmostApplication.h"
#include "Support/QtWidgetsTestApplication.h"
#include "tebrin/Foundations/L10n.h"
#include "tebrin/Desktop/ui/ActivationPolicy.h"
#include "tebrin/Desktop/ui/AppWindow.h"
#include "tebrin/Desktop/ui/WindowLevels.h"
#include "tebrin/Settings/ui/AppAppearanceApply.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>
#include <optional>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// Sends the key straight to the widget and returns once it is handled, so no focus or event loop
// turn is needed and callers can check visibility on the next line.
void pressEscape(QWidget& target) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&target, &press);
}

TEST(ShellWindowsTests, EscapeClosesAWindowAndAPanelUnlessOnEscapeHandlesIt) {
    auto app = test::makeOffscreenApplication();
    AppWindow window;
    int willClose = 0;
    window.onWillClose = [&] { ++willClose; };
    window.show();
    pressEscape(window);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(willClose, 1);

    AppPanel panel;
    panel.show();
    // Returning true means the handler has dealt with Escape and the panel stays. Returning false,
    // or having no handler at all, lets the key close it.
    panel.onEscape = [] { return true; };
    pressEscape(panel);
    EXPECT_TRUE(panel.isVisible());
    panel.onEscape = [] { return false; };
    pressEscape(panel);
    EXPECT_FALSE(panel.isVisible());
    panel.show();
    panel.onEscape = nullptr;
    pressEscape(panel);
    EXPECT_FALSE(panel.isVisible());
}

TEST(ShellWindowsTests, DescribeNamesTitleOrClassLevelAndHiddenState) {
    auto app = test::makeOffscreenApplication();
    EXPECT_EQ(WindowLevels::describe(nullptr), "none");
    AppPanel panel;
    WindowLevels::setLevel(&panel, 1000);
    // Without a title the class name is used. Level 1000 has no word of its own and is printed as
    // a number, while 0 and 3 appear below as "normal" and "floating".
    EXPECT_EQ(WindowLevels::describe(&panel), "AppPanel@1000(hidden)");
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    AppWindow settings;
    settings.setWindowTitle("Settings");
    WindowLevels::track(&settings);
    settings.show();
    EXPECT_EQ(WindowLevels::describe(&settings), "Settings@normal");
    WindowLevels::setLevel(&settings, 3);
    EXPECT_EQ(WindowLevels::describe(&settings), "Settings@floating");
    EXPECT_TRUE(settings.isVisible());  // changing the level keeps it on screen
}

TEST(ShellWindowsTests, ALiftedWindowStaysLiftedUntilTheApplicationDeactivates) {
    auto app = test::makeOffscreenApplication();
    bool fullScreenInFront = true;
    // The lambda refers to a local variable, so it must be replaced before the test returns, as
    // the last line does.
    WindowLevels::frontAppCoversScreen = [&] { return fullScreenInFront; };
    AppWindow window;
    WindowLevels::track(&window);
    EXPECT_TRUE(WindowLevels::isTracked(&window));
    window.show();
    // With a full-screen application in front, raising lifts the window from level 0 to 3 and
    // marks it as lifted.
    WindowLevels::raise(&window);
    EXPECT_EQ(WindowLevels::level(&window), 3);
    EXPECT_TRUE(WindowLevels::isLifted(&window));

    fullScreenInFront = false;  // the full-screen application quit
    // Raising again without a full-screen application does not undo the lift. Neither does
    // activation: only the change to false takes the window back to 0 and removes the stay-on-top
    // hint.
    WindowLevels::raise(&window);
    EXPECT_EQ(WindowLevels::level(&window), 3);
    WindowLevels::appActivationChanged(true);
    EXPECT_EQ(WindowLevels::level(&window), 3);
    WindowLevels::appActivationChanged(false);
    EXPECT_EQ(WindowLevels::level(&window), 0);
    EXPECT_FALSE(WindowLevels::isLifted(&window));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    WindowLevels::frontAppCoversScreen = [] { return false; };
}

TEST(ShellWindowsTests, TheFullScreenTestReadsTheApplicationInFrontAndTheScreens) {
    auto app = test::makeOffscreenApplication();
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    FakeFrontmostApplication frontmost;
    WindowLevels::useFrontmost(frontmost);
    EXPECT_FALSE(WindowLevels::frontAppCoversScreen()) << "nothing in front";

    frontmost.set(FrontApplication{"Player", "org.example.Player", 4242});
    // The window belongs to process 4242, the application in front. Being a single unit short in
    // width is enough for it not to count as covering the screen.
    frontmost.setWindows({{4242, 0, double(screen.width()) - 1, double(screen.height())}});
    EXPECT_FALSE(WindowLevels::frontAppCoversScreen()) << "one point narrower than the screen";
    frontmost.setWindows({{4242, 0, double(screen.width()), double(screen.height())}});
    EXPECT_TRUE(WindowLevels::frontAppCoversScreen());

    frontmost.set(FrontApplication{"Varnoli", "jp.varnoli.app", int(::getpid())});
    // The size is the one that counted as covering a moment ago; only the process differs, so it
    // is our own process id that turns the answer to false.
    frontmost.setWindows({{int(::getpid()), 0, double(screen.width()), double(screen.height())}});
    EXPECT_FALSE(WindowLevels::frontAppCoversScreen()) << "our own window in front";
    // The fake is local to this test, so later callers of the check must not be left with a
    // function that reads it.
    WindowLevels::frontAppCoversScreen = [] { return false; };
}

TEST(ShellWindowsTests, TwoManagedWindowsClosingInOneTurnDemoteOnce) {
    auto app = test::makeOffscreenApplication();
    AppWindow home, settings;
    ActivationPolicy::manage(&home);
    ActivationPolicy::manage(&settings);
    home.show();
    settings.show();
    ActivationPolicy::promote();
    EXPECT_EQ(ActivationPolicy::current(), ActivationPolicy::Policy::regular);

    // The settings window closes while home stays: regular is kept.
    settings.hide();
    // Asking to restore only schedules a check. When it runs in the next turn, home is still
    // visible, and that is reason enough to stay regular.
    ActivationPolicy::restore(&settings);
    EXPECT_TRUE(ActivationPolicy::demotionScheduled());
    EXPECT_EQ(ActivationPolicy::current(), ActivationPolicy::Policy::regular);  // deferred to the next turn
    QCoreApplication::processEvents();
    EXPECT_FALSE(ActivationPolicy::demotionScheduled());
    EXPECT_EQ(ActivationPolicy::current(), ActivationPolicy::Policy::regular);

    // Both close in one turn: one check, which demotes.
    settings.show();
    home.hide();
    settings.hide();
    // Both windows are hidden before the check runs, so it finds no reason to stay regular. A
    // single round of event processing clears the pending check and demotes.
    ActivationPolicy::restore(&home);
    ActivationPolicy::restore(&settings);  // joins the pending check
    EXPECT_TRUE(ActivationPolicy::demotionScheduled());
    QCoreApplication::processEvents();
    EXPECT_FALSE(ActivationPolicy::demotionScheduled());
    EXPECT_EQ(ActivationPolicy::current(), ActivationPolicy::Policy::accessory);
}

TEST(ShellWindowsTests, HiddenOrUnfocusableWindowsGiveNoReasonToStayRegular) {
    auto app = test::makeOffscreenApplication();
    AppWindow shown, hidden, unfocusable;
    shown.show();
    unfocusable.setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
    unfocusable.show();
    EXPECT_TRUE(ActivationPolicy::hasReason({&shown, &hidden}, nullptr));
    // The second argument names a window to leave out of the count, such as one that is closing.
    // The shown window is a reason with nullptr, but not when it is itself the one left out.
    EXPECT_FALSE(ActivationPolicy::hasReason({&shown, &hidden}, &shown));
    EXPECT_FALSE(ActivationPolicy::hasReason({&hidden, &unfocusable}, nullptr));
}

TEST(ShellWindowsTests, ApplyingTheSameAppearanceTwiceChangesOnce) {
    auto app = test::makeOffscreenApplication();
    // The result tells whether anything changed. The system appearance is expected to be in force
    // already, so applying it reports false, as does the second dark below.
    EXPECT_FALSE(AppAppearanceApply::apply(AppAppearance::system));
    EXPECT_TRUE(AppAppearanceApply::apply(AppAppearance::dark));
    QColor darkWindow = QApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255, so 128 divides a dark window colour from a light one without
    // fixing the exact shade.
    EXPECT_LT(darkWindow.lightness(), 128);
    EXPECT_FALSE(AppAppearanceApply::apply(AppAppearance::dark));
    EXPECT_TRUE(AppAppearanceApply::apply(AppAppearance::light));
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 128);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli

#include "tebrin/Desktop/ui/Alerts.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(ShellWindowsTests, DestructiveConfirmationReportsTrueOnlyForTheDestructiveButton) {
    auto app = test::makeOffscreenApplication();
    AppWindow parent;
    parent.show();
    struct Case {
        QMessageBox::ButtonRole button;  // InvalidRole closes it without a button
        bool expected;
    } cases[] = {{QMessageBox::DestructiveRole, true}, {QMessageBox::RejectRole, false}, {QMessageBox::InvalidRole, false}};
    for (const auto& c : cases) {
        // Starts empty in each round, so that a callback that never came can be told from one that
        // answered false.
        std::optional<bool> answer;
        QMessageBox* alert = Alerts::confirmDestructive("Delete?", "It cannot be undone.", "Delete", new QLabel("x"),
                                                        parent, [&](bool confirmed) { answer = confirmed; });
        // The desktop's button order decides where they stand: find them by their roles.
        std::map<QMessageBox::ButtonRole, QAbstractButton*> buttons;
        for (QAbstractButton* button : alert->buttons()) buttons[alert->buttonRole(button)] = button;
        // The map keeps one button for each role, so a size of two also shows that the two roles
        // differ.
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_EQ(buttons[QMessageBox::DestructiveRole]->text(), "Delete");
        EXPECT_EQ(buttons[QMessageBox::RejectRole]->text().toStdString(), L10n::localized("common.cancel"));
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        // A click goes through the button's own signal. The last case ends the dialog by its
        // result code with no button clicked, and must still be answered with false.
        if (c.button != QMessageBox::InvalidRole) buttons[c.button]->click();
        else alert->done(QMessageBox::Cancel);
        // Stops the test here if no answer came, since the next line reads the value.
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.expected) << c.button;
    }
}

TEST(ShellWindowsTests, FrontmostAlertsAreNotRunWhileUnitTestsDrive) {
    auto app = test::makeOffscreenApplication();
    // With the flag set, runInFront() returns -1 at once. Otherwise a modal alert would wait for a
    // user and block the run.
    UnitTestRun::setActive(true);
    QMessageBox alert(QMessageBox::Information, "", "Text");
    EXPECT_EQ(Alerts::runInFront(alert), -1);
    EXPECT_FALSE(alert.isVisible());
    // An alert that names no title carries the product's, not the command's "varnoli".
    EXPECT_EQ(alert.windowTitle().toStdString(), "Varnoli");
    // A title the caller has given is kept. As above, the title is settled even though the alert
    // is not run.
    QMessageBox titled(QMessageBox::Information, "Reset the keys?", "Text");
    Alerts::runInFront(titled);
    EXPECT_EQ(titled.windowTitle().toStdString(), "Reset the keys?");
}

TEST(ShellWindowsTests, ContentOfAPlainWindowKeepsSquareCornersAndATranslucentPanelRoundsIt) {
    auto app = test::makeOffscreenApplication();
    AppPanel plain, translucent;
    // The style is applied before the content view is set, so setContentView() has to round the
    // corners of a panel that is already translucent. The level passed here is read back below.
    AppWindowChrome::applyTranslucentPanelStyle(translucent, 1000);
    plain.setContentView(new QWidget);
    translucent.setContentView(new QWidget);
    // Qt returns an invalid value for a property that was never set, and that converts to false,
    // so a plain panel need not set it.
    EXPECT_FALSE(plain.contentView()->property("varnoliRounded").toBool());
    EXPECT_TRUE(translucent.contentView()->property("varnoliRounded").toBool());
    EXPECT_EQ(WindowLevels::level(&translucent), 1000);
    EXPECT_TRUE(translucent.windowFlags().testFlag(Qt::FramelessWindowHint));
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(ShellWindowsTests, TheTintDrawsTheWindowColourAtItsOpacity) {
    auto app = test::makeOffscreenApplication();
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(200, 100, 50));
    BackgroundTintView tint;
    tint.setPalette(palette);
    tint.resize(20, 20);
    tint.setAttribute(Qt::WA_TranslucentBackground);
    // Draws into a cleared image and reads a pixel in the middle. The flags leave out the window
    // background, so Qt does not fill it in and what is read comes from the view's own painting.
    auto pixel = [&] {
        QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        tint.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(10, 10);
    };
    // Before an opacity is set the view paints nothing visible.
    EXPECT_EQ(pixel().alpha(), 0);
    tint.opacity = 0.5;
    // Half of 255 is 127.5, which may round either way, hence the tolerance of 1.
    EXPECT_NEAR(pixel().alpha(), 128, 1);
    // The image stores red multiplied by alpha, about 100 here, and pixelColor() divides it back
    // to about 200. Rounding in both steps can shift it slightly, so 2 is allowed.
    EXPECT_NEAR(pixel().red(), 200, 2);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
