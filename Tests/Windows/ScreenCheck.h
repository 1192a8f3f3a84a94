#pragma once
// The on-screen check of one window: what a user reads there is readable and whole. It takes a
// window of the walk (ScreenWalk.h) and a screenshot of the whole screen taken after it, and
// names every fault it finds, one text each:
//   - a text whose colour stands against its ground at less than 4.5:1 (3:1 for large text: 24 px,
//     or 18.66 px bold), both colours read from the screenshot, not from the palette;
//   - a text cut off without "…": wider or taller than the room it is drawn in, or cut by a parent;
//   - a widget that lies partly outside its window, a figure whose drawing is cut at its edges;
//   - a pop-up or menu that offers two entries of the same title;
//   - a control a screen reader names by nothing or by an identifier ("settingsPaneGeneral").
// Disabled controls are left out of the contrast check, as they are meant to look faint.
#include <QImage>
#include <QJsonObject>
#include <QRect>
#include <QRgb>

#include <optional>
#include <string>
#include <vector>

namespace varnoli::test {

// The contrast ratio of two colours (1 to 21).
double contrastRatio(QRgb a, QRgb b);

// A text's two colours as the screen shows them: the ground is the commonest colour in its box,
// the ink the colour furthest from it that at least three pixels reach.
struct Contrast {
    QRgb ink = 0, ground = 0;
    double ratio = 1;
};
std::optional<Contrast> measureContrast(const QImage& screen, const QRect& box);

std::vector<std::string> checkWindow(const QJsonObject& window, const QImage& screen);

// Whether the window's picture can be judged, from two screenshots taken one after the other, each
// after a walk that found the window alike: the window is not one flat colour on the second (mapped
// but not yet drawn), and each of its texts reads the same on both (no repaint was under way).
bool pictureSettled(const QJsonObject& window, const QImage& first, const QImage& second);

}  // namespace varnoli::test
