#pragma once
// Texts of the running program's windows as a user reads them on the test's X server: found over
// the accessibility bus, whole inside their window, and standing out from their ground on the
// screen at 4.5:1 or more.
#include "EndToEnd/AccessibilityBusDesktop.h"
#include "Support/Xvfb.h"
#include "tebrin/Settings/HUDColor.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace varnoli::test {

// The whole screen, read through a Qt client of the test's own.
inline QImage grabScreen(const std::string& display) {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("DISPLAY", display.c_str(), 1);
    int argc = 1;
    char name[] = "endtoend_tests";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    return app.primaryScreen()->grabWindow(0).toImage();
}

// A text's contrast as the screen shows it: its box's commonest colour is the ground, and the ink
// the colour furthest from it that at least three pixels reach.
inline double textContrast(const QImage& shot, const QRect& box) {
    auto rgba = [](QRgb c) { return RGBAColor{qRed(c) / 255.0, qGreen(c) / 255.0, qBlue(c) / 255.0, 1}; };
    std::map<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) ++counts[shot.pixel(x, y) | 0xFF000000u];
    QRgb ground = 0;
    int most = 0;
    for (const auto& [colour, count] : counts)
        if (count > most) ground = colour, most = count;
    double best = 1;
    for (const auto& [colour, count] : counts)
        if (count >= 3) best = std::max(best, HUDColor::contrastRatio(rgba(colour), rgba(ground)));
    return best;
}

// The screen boxes of the labels named `texts` on the program's windows, "box label <name> x y w h"
// a line, once each is there with a size.
inline std::vector<QRect> labelBoxes(const std::vector<std::string>& texts, std::string* listing = nullptr) {
    std::string wanted = "boxes:label=";
    for (const std::string& text : texts) wanted += (&text == &texts.front() ? "" : "|") + text;
    ProgramResult boxes;
    VarnoliHome::waitFor([&] {
        boxes = driveSettingsWindow({"wait-label:" + texts.front(), wanted});
        return std::count(boxes.out.begin(), boxes.out.end(), '\n') >= std::ptrdiff_t(texts.size());
    });
    if (listing) *listing = boxes.out + boxes.err;
    std::vector<QRect> found;
    std::istringstream lines(boxes.out);
    for (std::string line; std::getline(lines, line);) {
        // The name may hold blanks: the four numbers are the last words.
        std::istringstream words(line);
        std::vector<std::string> all;
        for (std::string word; words >> word;) all.push_back(word);
        if (all.size() < 6) continue;
        const size_t n = all.size();
        found.emplace_back(std::stoi(all[n - 4]), std::stoi(all[n - 3]), std::stoi(all[n - 2]), std::stoi(all[n - 1]));
    }
    return found;
}

// Each of these labels is on the window named by `window` (a regular expression), whole and at
// 4.5:1 or more; the screenshot stays beside the test's folders for a look.
inline void expectLabelsReadable(const std::string& display, const std::vector<std::string>& texts,
                                 const std::filesystem::path& screenshot, const std::string& window = "^Set Up Varnoli$") {
    std::string listing;
    const std::vector<QRect> boxes = labelBoxes(texts, &listing);
    ASSERT_GE(boxes.size(), texts.size()) << listing;
    const QImage shot = grabScreen(display);
    shot.save(QString::fromStdString(screenshot.string()));
    auto shown = shownWindow(display, visibleWindowNamed(display, window));
    ASSERT_TRUE(shown) << window;
    const QRect inside(shown->x, shown->y, shown->width, shown->height);
    for (const QRect& box : boxes) {
        EXPECT_TRUE(inside.contains(box)) << listing;
        EXPECT_GE(textContrast(shot, box.intersected(inside)), 4.5) << listing;
    }
}

}  // namespace varnoli::test
