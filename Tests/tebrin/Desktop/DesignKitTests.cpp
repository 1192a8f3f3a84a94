/*
 * Checks the drawn building blocks of the windows on an offscreen application: colours that depend
 * on the widget they are drawn in, a button tinted by hover and press, a picture card that reports
 * a choice, and the geometry of the listening pictures. Tests with widgets create the application
 * first, since Qt needs one before a widget exists. Pointer events are sent by hand, so their
 * effect can be read on the next line. A change of the application's palette arrives later and has
 * to be waited for.
 */
#include "tebrin/Desktop/ui/DesignKit.h"
#include "Support/LookPalettes.h"
#include "Support/QtWidgetsTestApplication.h"
#include "tebrin/Desktop/ui/WizardBox.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <chrono>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(DesignKitTests, ColoursResolveForTheWindowTheyAreDrawnIn) {
    auto app = test::makeOffscreenApplication();
    QWidget light, dark;
    QPalette darkPalette;
    // Window is the one role in which the two palettes differ, so it alone decides the outcome:
    // 0x202024 resolves the card colour to 0x26272B, 0xEEEEEE to white.
    darkPalette.setColor(QPalette::Window, QColor(0x20, 0x20, 0x24));
    dark.setPalette(darkPalette);
    QPalette lightPalette;
    lightPalette.setColor(QPalette::Window, QColor(0xEE, 0xEE, 0xEE));
    light.setPalette(lightPalette);
    EXPECT_EQ(DesignColor::card().resolve(light), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(DesignColor::card().resolve(dark), QColor(0x26, 0x27, 0x2B));
    EXPECT_EQ(DesignColor::accent().resolve(dark), QColor(0x60, 0xA5, 0xFA));
    EXPECT_EQ(&DesignColor::card(), &DesignColor::card());  // made once
}

TEST(DesignKitTests, HoverAndPressTintThePressableUnlessItDrawsItsOwnLook) {
    auto app = test::makeOffscreenApplication();
    DesignPressable pressable(8);
    pressable.resize(100, 40);
    pressable.show();
    QEvent enter(QEvent::HoverEnter), leave(QEvent::HoverLeave);
    QApplication::sendEvent(&pressable, &enter);
    EXPECT_DOUBLE_EQ(pressable.wash().amount, 0.05);
    // setDown changes the state without emitting pressed, so the signal is emitted by hand.
    // Pressing while hovered replaces the tint of 0.05 with 0.12; the two do not add up.
    pressable.setDown(true);
    emit pressable.pressed();
    EXPECT_DOUBLE_EQ(pressable.wash().amount, 0.12);
    pressable.setDown(false);
    emit pressable.released();
    QApplication::sendEvent(&pressable, &leave);
    EXPECT_DOUBLE_EQ(pressable.wash().amount, 0);
    EXPECT_EQ(pressable.wash().geometry(), pressable.rect());

    // The same enter event that gave 0.05 above now has to leave the amount at 0.
    pressable.setDrawsWash(false);
    QApplication::sendEvent(&pressable, &enter);
    EXPECT_DOUBLE_EQ(pressable.wash().amount, 0);
}

TEST(DesignKitTests, AClickOnThePictureReachesTheCardWhichOnlyReportsIt) {
    auto app = test::makeOffscreenApplication();
    // The card takes the picture in as a descendant, which mapTo below requires, and so deletes it
    // too.
    auto* picture = new QLabel("picture");
    picture->setFixedSize(120, 60);
    DesignPictureChoice card(picture, "Instant", DesignColor::accent());
    card.resize(140, 110);
    card.show();
    int chosen = 0;
    card.onChoose = [&] { ++chosen; };
    // The picture lets clicks through to the card.
    QPoint inPicture = picture->mapTo(&card, QPoint(10, 10));
    // childAt passes over children that are transparent for mouse events, so null means that
    // nothing inside the card would catch the click.
    EXPECT_EQ(card.childAt(inPicture), nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, inPicture, card.mapToGlobal(inPicture), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inPicture, card.mapToGlobal(inPicture), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&card, &press);
    QApplication::sendEvent(&card, &release);
    EXPECT_EQ(chosen, 1);
    // The click has run onChoose but changed nothing on the card; its look changes when setChosen
    // is called.
    EXPECT_FALSE(card.isChosen());

    EXPECT_EQ(card.box().strokeWidth(), 1);
    card.setChosen(true);
    EXPECT_EQ(card.box().strokeWidth(), 2);
    EXPECT_EQ(card.box().stroke(), DesignColor::accent().resolve(card));
    EXPECT_EQ(card.dot().fill(), DesignColor::accent().resolve(card));
}

// Switching the look while a window is open recolours what was resolved for the old look: a
// picture card's face and a followed label, back and forth; a second follower of the same aspect
// replaces the first (the first's colour would otherwise come back).
TEST(DesignKitTests, ResolvedColoursFollowEachChangeOfLook) {
    auto app = test::makeOffscreenApplication();
    const test::LookPalettes looks;
    const QPalette &light = looks.light, &dark = looks.dark;
    // Set before the widgets are made, so they start out light and the first step of the loop, to
    // dark, is a real change.
    QApplication::setPalette(light);
    QWidget window;
    auto* card = new DesignPictureChoice(new QLabel("picture"), "Instant", DesignColor::accent(), &window);
    auto* label = new QLabel("text", &window);
    int runs = 0;
    auto follow = [&](const DynamicColor& color) {
        // The callback is kept for later changes of look, so it copies the colour instead of
        // referring to the parameter.
        followLook(*label, "textColor", [&runs, label, color] {
            ++runs;
            QPalette palette = label->palette();
            // WindowText is the one role set on the label. Its Window role goes on following the
            // application, which the wait in the loop relies on.
            palette.setColor(QPalette::WindowText, color.resolve(*label));
            label->setPalette(palette);
        });
    };
    follow(DesignColor::cardStroke());
    follow(DesignColor::accent());
    EXPECT_EQ(runs, 2);  // each ran once when installed; its own palette is no change of look
    window.show();
    for (const QPalette* look : {&dark, &light, &dark}) {
        QApplication::setPalette(*look);
        // The application's palette reaches its widgets through posted events.
        ASSERT_TRUE(test::processEventsUntil([&] { return label->palette().color(QPalette::Window) == look->color(QPalette::Window); },
                                             std::chrono::seconds(10)));
        // The loop holds pointers to these very palettes, so comparing addresses is enough.
        const bool isDark = look == &dark;
        // Expected colours are taken straight from the light and dark halves; calling resolve here
        // could repeat a stale answer.
        EXPECT_EQ(card->box().fill(), isDark ? DesignColor::card().dark : DesignColor::card().light);
        EXPECT_EQ(card->box().stroke(), isDark ? DesignColor::cardStroke().dark : DesignColor::cardStroke().light);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), isDark ? DesignColor::accent().dark : DesignColor::accent().light);
    }
}

TEST(DesignKitTests, ListeningPicturesPlaceTheirShapesFromTheMiddle) {
    auto instant = DesignListeningArt::shapes(DesignListeningArt::Kind::instant, 200, 34);
    ASSERT_EQ(instant.size(), 10u);  // screen, pill, eight bars
    // The pill is 44 by 14 in a picture of 200 by 34: (200 - 44) / 2 = 78 and (34 - 14) / 2 = 10.
    // Its radius is half its height.
    EXPECT_EQ(instant[1].rect, QRectF(78, 10, 44, 14));
    EXPECT_DOUBLE_EQ(instant[1].radius, 7);
    // Bar 0: slot (44 - 12) / 8 = 4, at 78 + 6 + 1, 2 wide, 0.3 of 8 high, centred on y = 17.
    EXPECT_EQ(instant[2].rect, QRectF(85, 17 - 1.2, 2, 2.4));
    auto words = DesignListeningArt::shapes(DesignListeningArt::Kind::alwaysWords, 200, 34);
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[1].rect, QRectF(70, 6, 60, 22));
    // The box starts at 70 and is 60 wide; 6 off each side leaves 48 from x = 76. The line at y =
    // 20 comes first in the list and is 40.8 wide, the one at y = 14 is 26.4.
    EXPECT_EQ(words[2].rect, QRectF(76, 20, 48 * 0.85, 2.5));
    EXPECT_EQ(words[3].rect, QRectF(76, 14, 48 * 0.55, 2.5));
    EXPECT_EQ(DesignListeningArt::shapes(DesignListeningArt::Kind::handsfreeWords, 200, 34).size(), 1u + 9u + 3u);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
