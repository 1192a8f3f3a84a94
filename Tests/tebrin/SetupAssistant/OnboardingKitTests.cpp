// The setup assistant's drawn kit: the palette it shares with the home window, labels and buttons
// that shrink to fit, box corners, the success mark's motion and tick, clickable figures, choice
// cards and the success sound.
#include "Platform/fake/FakeSoundPlayer.h"
#include "tebrin/Desktop/ui/WizardBox.h"
#include "tebrin/Home/ui/HomeColor.h"
#include "tebrin/SetupAssistant/ui/FittingLabel.h"
#include "tebrin/SetupAssistant/ui/OnboardingCards.h"
#include "tebrin/SetupAssistant/ui/OnboardingColor.h"
#include "tebrin/SetupAssistant/ui/OnboardingControls.h"
#include "tebrin/SetupAssistant/ui/OnboardingFigures.h"
#include "tebrin/SetupAssistant/ui/SetupSuccessMark.h"

#include "Support/QtWidgetsTestApplication.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <functional>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// Checks the setup assistant's drawn widgets two ways: sizing, geometry and motion functions are
// called with plain numbers, and live widgets are built on an offscreen application and read back.
// A test that builds widgets creates the application first, so that it is destroyed after them.
// Mouse events go straight to the widget under test, so neither hit testing nor an active window
// plays a part. Motion is awaited by running the event loop under a time limit. The success
// sound's player is shared by the whole process, so its test has to let go of its fake at the end.
void mouse(QWidget& widget, QEvent::Type type, QPoint at) {
    // Qt passes the button that caused the event apart from the buttons still held. On a release
    // the left button is the cause but is no longer down, so the held set is empty.
    QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    // Delivery is synchronous: when this returns the widget has handled the event, so a test can
    // check the result on its next line.
    QApplication::sendEvent(&widget, &event);
}

// Press and release at one point, in the widget's own coordinates. A drag that ends elsewhere
// needs two calls of mouse with different points.
void click(QWidget& widget, QPoint at) {
    mouse(widget, QEvent::MouseButtonPress, at);
    mouse(widget, QEvent::MouseButtonRelease, at);
}

// Runs the event loop until the condition holds; false when it never does.
bool eventually(const std::function<bool()>& condition) {
    // The condition is tested before any event runs, so one that already holds returns at once. It
    // is also tested before the clock after each pass, so a condition met during the last pass
    // still counts.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 10000) return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

TEST(OnboardingColor, SharesTheHomePaletteAndAddsItsOwn) {
    // Addresses are compared, not values: both names must give the same object, so a change to the
    // home palette reaches the assistant too.
    EXPECT_EQ(&OnboardingColor::card(), &HomeColor::card());
    EXPECT_EQ(&OnboardingColor::edge(), &HomeColor::tileEdge());
    EXPECT_EQ(&OnboardingColor::under(), &HomeColor::tileUnder());
    EXPECT_EQ(&WizardStyle::warning(), &HomeColor::warn());
    // The disabled outline is invisible in the light look and a faint white line in the dark.
    EXPECT_EQ(OnboardingColor::offEdge().light.alpha(), 0);
    // QColor stores 16 bits a channel, so an alpha of 0.08 differs from the nearest 8-bit one, 20
    // of 255. The expected colour has to be built from the same fraction.
    EXPECT_EQ(OnboardingColor::offEdge().dark, QColor::fromRgbF(1, 1, 1, 0.08f));
    EXPECT_EQ(OnboardingColor::focusRing().light, OnboardingColor::focusRing().dark);
    EXPECT_EQ(OnboardingColor::tint().light, QColor(0xEC, 0xE9, 0xFB));
    EXPECT_EQ(OnboardingColor::hud().dark, QColor(0x0F, 0x0E, 0x12));
}

// The width measure is passed in, so no font or application is needed. oneLineSize answers no size
// when even the smallest is too wide, which sends the caller to its fallback; titleSize has no
// such way out and answers its floor.
TEST(OnboardingKit, FittingSizesShrinkInHalfPointsAndStop) {
    // A text 10 points wide per point of size.
    auto widthAt = [](double size) { return size * 10; };
    // A width met exactly counts as fitting: 24 × 10 is 240.
    EXPECT_EQ(FittingLabel::oneLineSize(24, 18, 240, widthAt), 24);
    // 24, 23.5, 23, 22.5 and 22 are all too wide; 21.5 gives exactly 215.
    EXPECT_EQ(FittingLabel::oneLineSize(24, 18, 215, widthAt), 21.5);
    // The smallest size, 18, needs 180, one more than there is.
    EXPECT_EQ(FittingLabel::oneLineSize(24, 18, 179, widthAt), std::nullopt);
    // A size already below the smallest skips straight to the fallback.
    EXPECT_EQ(FittingLabel::oneLineSize(10, 11, 1000, widthAt), std::nullopt);
    // A fixed-width button title: down to the width less 16, never under 10.5.
    EXPECT_EQ(OnboardingButton::titleSize(14, 156, widthAt), 14);
    // 136 less 16 leaves 120, which size 12 fills exactly.
    EXPECT_EQ(OnboardingButton::titleSize(14, 136, widthAt), 12);
    // 40 less 16 leaves 24, which no allowed size fits, so the floor is the answer although the
    // title is wider than its room.
    EXPECT_EQ(OnboardingButton::titleSize(14, 40, widthAt), 10.5);
}

TEST(OnboardingKit, LabelsWrapOrEndInAnEllipsisWhenNothingFits) {
    auto app = test::makeOffscreenApplication();
    const QString longText = "A sentence much too long for the narrow width that it was given here";
    // Starts at 14 and may shrink to 13 within a width of 120. With only one line allowed the size
    // for wrapped text, 12, never comes into play: the text is cut at 13.
    FittingLabel oneLine(14, 13, QFont::Normal, OnboardingColor::text(), 120, 1, 12, Qt::AlignLeft);
    oneLine.setText(longText);
    EXPECT_FALSE(oneLine.wrapped());
    EXPECT_EQ(oneLine.fittedSize(), 13);
    EXPECT_TRUE(oneLine.text().endsWith(QChar(0x2026)));
    // text() is what is drawn, cut or not; fullText() keeps what was set.
    EXPECT_EQ(oneLine.fullText(), longText);
    FittingLabel twoLines(14, 13, QFont::Normal, OnboardingColor::text(), 120, 2, 12, Qt::AlignLeft);
    twoLines.setText(longText);
    EXPECT_TRUE(twoLines.wrapped());
    EXPECT_EQ(twoLines.fittedSize(), 12);
    EXPECT_EQ(twoLines.text(), longText);
    // Each text is fitted afresh from 14, so a short one does not inherit the size or the wrapping
    // of the long one before it.
    twoLines.setText("Fits");
    EXPECT_FALSE(twoLines.wrapped());
    EXPECT_EQ(twoLines.fittedSize(), 14);
}

TEST(OnboardingKit, ButtonsKeepTheirHeightsAndGrowWithoutAFixedWidth) {
    auto app = test::makeOffscreenApplication();
    OnboardingButton big("Continue", OnboardingButton::Style::primary, true, std::nullopt, {});
    OnboardingButton small("Continue", OnboardingButton::Style::bordered, false, std::nullopt, {});
    EXPECT_EQ(big.sizeHint().height(), 36);
    EXPECT_EQ(small.sizeHint().height(), 28);
    EXPECT_GT(big.sizeHint().width(), small.sizeHint().width());  // + 48 against + 28, and a bigger font
    // With a fixed width the hint ignores the title's length, and the title's font gives way
    // instead.
    OnboardingButton fixed("A title that is far too long", OnboardingButton::Style::primary, false, 90, {});
    EXPECT_EQ(fixed.sizeHint().width(), 90);
    // 10.5 px, not rounded to whole pixels: set in points at the screen's density.
    EXPECT_NEAR(fixed.label().font().pointSizeF() * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 72, 10.5, 0.01);
    int clicks = 0;
    OnboardingButton counted("Go", OnboardingButton::Style::primary, true, std::nullopt, [&] { ++clicks; });
    counted.click();
    // A disabled button ignores click(), so the count stays at the one click made before.
    counted.setEnabled(false);
    counted.click();
    EXPECT_EQ(clicks, 1);
}

TEST(OnboardingKit, BoxCornersAreHeldBetweenNothingAndACapsule) {
    const QRectF bounds(0, 0, 100, 20);
    // The outline moves in by half the line width, 1 on each side, so that a stroke centred on it
    // stays within the bounds.
    const QRectF stroked = WizardBox::outline(bounds, true, 2);
    EXPECT_EQ(stroked, QRectF(1, 1, 98, 18));
    // The outline is 18 high and a corner can take at most half of that, so 14 is held to 9.
    EXPECT_EQ(WizardBox::cornerRadius(stroked, 14, true, 2), 9);   // a capsule
    EXPECT_EQ(WizardBox::cornerRadius(stroked, 0.5, true, 2), 0);  // a negative radius draws square
    // Without a stroke there is no inset to allow for, and the radius passes unchanged.
    EXPECT_EQ(WizardBox::cornerRadius(bounds, 6, false, 1), 6);
    // A quarter point goes off every side and 2 more off the bottom: 60 − 0.5 − 2 is 57.5.
    EXPECT_EQ(OnboardingCard::cardRect(QSizeF(200, 60), 2), QRectF(0.25, 0.25, 199.5, 57.5));
}

// Motion is a function of the seconds elapsed, so single moments can be checked without running an
// animation.
TEST(SetupSuccessMark, PopsInDrawsItsTickAndSettles) {
    using Motion = SetupSuccessMark::Motion;
    const auto start = Motion::at(0, false);
    EXPECT_DOUBLE_EQ(start.scale, 0.6);
    EXPECT_DOUBLE_EQ(start.opacity, 0);
    EXPECT_DOUBLE_EQ(start.strokeEnd, 0);
    // The scale overshoots to 1.08 at 55 % of the 0.42 s, dips to 0.98 at 80 % and ends at 1.
    EXPECT_NEAR(Motion::at(0.55 * 0.42, false).scale, 1.08, 1e-9);
    EXPECT_NEAR(Motion::at(0.8 * 0.42, false).scale, 0.98, 1e-9);
    EXPECT_DOUBLE_EQ(Motion::at(0.16, false).opacity, 1);
    EXPECT_DOUBLE_EQ(Motion::at(0.12, false).strokeEnd, 0);  // the tick waits for its start
    const auto end = Motion::at(0.42, false);
    EXPECT_DOUBLE_EQ(end.scale, 1);
    EXPECT_NEAR(end.strokeEnd, 1, 1e-6);
    // Reduced motion: only a fade of the whole mark over 0.2 s.
    const auto reduced = Motion::at(0.1, true);
    EXPECT_DOUBLE_EQ(reduced.scale, 1);
    // Half of the 0.2 s fade has passed at 0.1 s. Scale and tick are at their final values from
    // the start.
    EXPECT_DOUBLE_EQ(reduced.opacity, 0.5);
    EXPECT_DOUBLE_EQ(reduced.strokeEnd, 1);
}

TEST(SetupSuccessMark, TickGeometryAndShowingOffScreen) {
    auto app = test::makeOffscreenApplication();
    SetupSuccessMark hero(SetupSuccessMark::Kind::hero);
    const QPainterPath tick = hero.checkPath();
    // The tick is laid out on a grid of 12 units, here scaled to 40 and moved by 24. Its first
    // point is at x = 24 + 2.5 × 40 / 12, about 32.33.
    const double u = 40.0 / 12, o = 24;
    EXPECT_EQ(tick.elementAt(0), QPointF(o + 2.5 * u, o + 6.25 * u));
    EXPECT_EQ(tick.elementAt(2), QPointF(o + 9.5 * u, o + 3.75 * u));
    SetupSuccessMark small(SetupSuccessMark::Kind::inlineMark);
    EXPECT_EQ(small.size(), QSize(18, 18));
    // The same grid scaled to 11 with a margin of 3.5, which fills the 18 pixels: 3.5 + 11 + 3.5.
    EXPECT_EQ(small.checkPath().elementAt(1), QPointF(3.5 + 4.8 * 11.0 / 12, 3.5 + 8.6 * 11.0 / 12));
    // Not in a shown window: drawn at once, without an animation.
    small.hide();
    small.show(true);
    EXPECT_FALSE(small.isHidden());
    EXPECT_FALSE(small.isMoving());
}

TEST(SetupSuccessMark, AnimatesOnScreenAndASecondShowRestarts) {
    auto app = test::makeOffscreenApplication();
    QWidget window;
    // The window owns the mark through its parent link and deletes it.
    auto* mark = new SetupSuccessMark(SetupSuccessMark::Kind::hero, &window);
    // The window must be on screen before the mark is shown, or the mark would be drawn at once
    // and never move.
    window.show();
    mark->show(true);
    ASSERT_TRUE(mark->isMoving());
    mark->show(true);
    EXPECT_TRUE(mark->isMoving());
    EXPECT_TRUE(eventually([&] { return !mark->isMoving(); }));
}

TEST(OnboardingFigureControl, ReleasesInsideActAndOutsideCancel) {
    auto app = test::makeOffscreenApplication();
    auto* figure = new QWidget;
    OnboardingFigureControl control(figure);
    control.resize(100, 60);
    int actions = 0;
    // Without an action the figure takes its own clicks.
    EXPECT_FALSE(figure->testAttribute(Qt::WA_TransparentForMouseEvents));
    // With an action set the figure lets the mouse through, so that the control around it gets the
    // click.
    control.setAction([&] { ++actions; });
    EXPECT_TRUE(figure->testAttribute(Qt::WA_TransparentForMouseEvents));
    click(control, QPoint(10, 10));
    EXPECT_EQ(actions, 1);
    mouse(control, QEvent::MouseButtonPress, QPoint(10, 10));
    // The control is 100 wide, so 150 lies outside it: letting go there cancels the press.
    mouse(control, QEvent::MouseButtonRelease, QPoint(150, 10));
    EXPECT_EQ(actions, 1);
    EXPECT_FALSE(control.pressedInside());
    control.setEnabled(false);
    // Disabling hands the mouse back to the figure although the action is still set.
    EXPECT_FALSE(figure->testAttribute(Qt::WA_TransparentForMouseEvents));
    click(control, QPoint(10, 10));
    EXPECT_EQ(actions, 1);
}

TEST(ConsentChoiceView, APressAlwaysAsksAndTheOwnerChooses) {
    auto app = test::makeOffscreenApplication();
    ConsentChoiceView card("Keep a history", "Copied text stays on this computer", 400);
    int asked = 0;
    card.onSelect = [&] { ++asked; };
    click(card, QPoint(20, 20));
    // The press only calls onSelect; the card does not choose itself. Whoever owns the card
    // decides and calls setChosen.
    EXPECT_FALSE(card.isChosen());
    card.setChosen(true);
    click(card, QPoint(20, 20));
    // A card already chosen asks again when pressed, so the owner must cope with a repeated
    // request.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(card.radio().on);
    EXPECT_EQ(card.width(), 400);
    // Qt keeps the interface it returns, so the test must not delete it.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&card);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::RadioButton);
    EXPECT_EQ(element->text(QAccessible::Value), "1");
    // A screen reader meets the card as one radio button, not as a group of separate labels.
    EXPECT_EQ(element->childCount(), 0);
}

TEST(SetupSuccessSound, PlaysFromTheStartOnlyWithSoundsOn) {
    // An assertion, because the next line dereferences the cue.
    ASSERT_TRUE(SetupSuccessSound::cue().has_value());
    EXPECT_EQ(SetupSuccessSound::cue()->filename(), "setup-success.wav");
    auto player = std::make_shared<FakeSoundPlayer>();
    SetupSuccessSound::usePlayer(player);
    SetupSuccessSound::play(false);
    EXPECT_TRUE(player->names().empty());
    SetupSuccessSound::play(true);
    SetupSuccessSound::play(true);
    // Both plays are recorded: the second is not dropped because the first came just before it.
    EXPECT_EQ(player->names(), (std::vector<std::string>{"setup-success", "setup-success"}));
    // The player is set through a static call, so the fake would otherwise stay in place for later
    // tests in this process.
    SetupSuccessSound::usePlayer(nullptr);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
