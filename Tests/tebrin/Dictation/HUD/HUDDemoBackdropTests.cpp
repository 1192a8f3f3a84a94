// The demonstration backdrops on the offscreen platform: where they stand, that they never take
// the pointer or the keyboard, and the pages they show.
#include "Support/QtWidgetsTestApplication.h"
#include "tebrin/Desktop/ui/ScreenPlacement.h"
#include "tebrin/Desktop/ui/WindowLevels.h"
#include "tebrin/Dictation/HUD/ui/HUDDemoBackdrop.h"

#include <QApplication>
#include <QScreen>
#include <QString>
#include <QTextEdit>
#include <QWidget>
#include <gtest/gtest.h>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

TEST(HUDDemoBackdrop, ThePagesAndHowOftenTheyRepeat) {
    const QString light = QString::fromUtf8(HUDDemoBackdrop::page(false));
    const QString dark = QString::fromUtf8(HUDDemoBackdrop::page(true));
    EXPECT_TRUE(light.startsWith("11 月の進め方\n"));
    // QString counts UTF-16 units, not bytes. The exact sizes make a change to the page text show
    // up here.
    EXPECT_EQ(light.size(), 223);
    EXPECT_TRUE(dark.startsWith("// 見本の画面です。中身に意味はありません\n"));
    EXPECT_EQ(dark.size(), 367);
    EXPECT_EQ(dark.count('\n'), 8);
    for (const char* word : {"func", "let", "return"}) EXPECT_TRUE(dark.contains(word)) << word;
    // At least four pages; one more for every 90 points of height.
    EXPECT_EQ(HUDDemoBackdrop::pageRepeats(360), 4);
    EXPECT_EQ(HUDDemoBackdrop::pageRepeats(449), 4);
    EXPECT_EQ(HUDDemoBackdrop::pageRepeats(450), 5);
    EXPECT_EQ(HUDDemoBackdrop::pageRepeats(0), 4);
}

TEST(HUDDemoBackdrop, BackdropsStandAtTheBottomCentreAndTakeNoInput) {
    // Declared before the backdrops, so that the windows are destroyed while the application still
    // exists.
    auto app = test::makeOffscreenApplication();
    const Rect visible = ScreenPlacement::visibleFrame(*QGuiApplication::primaryScreen());
    // Without a rectangle and a level the defaults apply: 760 by 360 at the bottom centre, on
    // level 2.
    auto page = HUDDemoBackdrop::makeText(true, std::nullopt, std::nullopt);
    ASSERT_TRUE(page);
    // 380 is half the width. The backdrop stands directly on the bottom edge, so it lies behind
    // the displays that float above that edge.
    EXPECT_EQ(ScreenPlacement::frameOf(*page), (Rect{std::round(visible.x + visible.width / 2 - 380), visible.y, 760, 360}));
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(page->windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(page->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(page->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(WindowLevels::level(page.get()), 2);
    auto* text = page->findChild<QTextEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    // A height of 360 gives four pages, and the heading occurs once in each.
    EXPECT_EQ(text->toPlainText().count("// 見本の画面です"), 4);

    // A given rectangle and level, as the sticky-note demonstration asks for them.
    auto behind = HUDDemoBackdrop::makeText(false, Rect{100, 50, 500, 300}, 0);
    ASSERT_TRUE(behind);
    EXPECT_EQ(ScreenPlacement::frameOf(*behind), (Rect{100, 50, 500, 300}));
    EXPECT_EQ(WindowLevels::level(behind.get()), 0);
    // Level 0 is that of ordinary windows, so the hint to stay on top has to be absent. The
    // gradient below does carry it.
    EXPECT_FALSE(behind->windowFlags() & Qt::WindowStaysOnTopHint);

    auto gradient = HUDDemoBackdrop::makeGradient(false);
    ASSERT_TRUE(gradient);
    // 260 is half the gradient's width of 520.
    EXPECT_EQ(ScreenPlacement::frameOf(*gradient), (Rect{std::round(visible.x + visible.width / 2 - 260), visible.y, 520, 170}));
    EXPECT_TRUE(gradient->windowFlags() & Qt::WindowStaysOnTopHint);
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
